/*
 * Maps target names to seed makers registered by statics, and runs each maker, or only the named
 * one, against a SeedWriter bound to a freshly emptied directory named after the target; the maker
 * writes each seed as one file through seed.
 */
#include "seeds/SeedWriter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fuzz {

namespace {

std::map<std::string, SeedWriter::Maker>& registry() {
  // Built on the first call, so add works from other files' static initialisers whatever order
  // they run in.
  static std::map<std::string, SeedWriter::Maker> makers;
  return makers;
}

}  // namespace

int SeedWriter::add(const char* target, Maker maker) {
  registry()[target] = maker;
  return 0;
}

int SeedWriter::writeAll(const std::string& dir, const char* only) {
  int written = 0;
  for (const auto& [target, maker] : registry()) {
    if (only != nullptr && target != only) continue;
    const std::filesystem::path path = std::filesystem::path(dir) / target;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    SeedWriter out(path.string());
    maker(out);
    ++written;
  }
  return written;
}

void SeedWriter::seed(const std::string& name, const Bytes& bytes) {
  std::ofstream file(std::filesystem::path(dir_) / name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write seed " + name);
}

}  // namespace fuzz
