/*
 * Keeps the server-to-identity map read from a file of "server identity" lines, and rewrites that
 * file when an identity is stored. entriesOf and withEntry both parse lines through entryOf. So
 * the map loaded at construction and the map refreshed by store follow one rule: the last entry
 * line for a server wins.
 */
#include "host/KnownServers.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

#include "toolbase/KeyFile.h"

namespace host {

namespace {

const char kWhat[] = "the known-servers file";

// The server and identity of an entry line; false for any other line.
bool entryOf(const std::string& line, std::string* server, std::string* identity) {
  std::istringstream fields(line);
  // Extraction fails on lines with fewer than two words; when it succeeds the server is non-empty,
  // so reading its first character stays in range.
  return static_cast<bool>(fields >> *server >> *identity) && (*server)[0] != '#';
}

// A field a line can hold: not empty, nothing that splits fields or lines.
bool readable(const std::string& field) {
  if (field.empty()) return false;
  for (const char c : field)
    if (std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

KnownServers::KnownServers(std::string path) : path_(std::move(path)) {
  std::string text;
  if (toolbase::readListFile(path_, kWhat, &text)) entries_ = entriesOf(text);
}

bool KnownServers::storable(const std::string& server, const std::string& identity) {
  return readable(server) && readable(identity) && server[0] != '#';
}

std::map<std::string, std::string> KnownServers::entriesOf(const std::string& text) {
  std::map<std::string, std::string> entries;
  std::string server, identity;
  for (const std::string& line : linesOf(text))
    if (entryOf(line, &server, &identity)) entries[server] = identity;
  return entries;
}

std::string KnownServers::withEntry(const std::string& text, const std::string& server,
                                    const std::string& identity) {
  std::vector<std::string> lines = linesOf(text);
  size_t at = lines.size();
  std::string current;
  std::string entryServer, entryIdentity;
  // The scan keeps the last matching line, the one entriesOf lets count. For example, with "a:1 X"
  // then "a:1 Y", storing Z rewrites the second line.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (entryOf(lines[i], &entryServer, &entryIdentity) && entryServer == server) {
      at = i;
      current = entryIdentity;
    }
  }
  // An unchanged identity returns the text byte for byte, so the file keeps even a missing final
  // line end.
  if (current == identity) return text;
  const std::string entry = server + " " + identity;
  if (at < lines.size()) {
    lines[at] = entry;
  } else {
    lines.push_back(entry);
  }
  std::string changed;
  for (const std::string& line : lines) changed += line + "\n";
  return changed;
}

std::string KnownServers::find(const std::string& server) const {
  const auto it = entries_.find(server);
  return it == entries_.end() ? std::string() : it->second;
}

void KnownServers::store(const std::string& server, const std::string& identity) {
  if (!storable(server, identity)) return;
  toolbase::updateListFile(path_, kWhat, [&](const std::string& text) {
    const std::string changed = withEntry(text, server, identity);
    // The map is rebuilt from the text as written, so entries that other runs saved meanwhile
    // become visible too.
    entries_ = entriesOf(changed);
    return changed;
  });
}

}  // namespace host
