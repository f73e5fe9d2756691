/*
 * Finds, creates or loads the text of the client's own key. loadClientKey opens the file and, only
 * when it does not exist, calls createKeyFile: that makes the missing folders, asks `generate` for
 * the text, writes it to a new file and releases the text through `release`. loadClientKey then
 * reopens the file and checks its type, owner, permission bits and size. It reads the file into
 * wiping storage, strips trailing line ends and spaces, and hands the result to *out. Every
 * failure is a std::runtime_error carrying one line for the user.
 */
#include "rfbclient/ClientKeyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace rfbclient {

namespace {

// A key's text is a few kilobytes of hexadecimal; anything far larger is
// not a key file.
constexpr off_t kMaxKeyFileBytes = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

// Gives the text for the current errno, so it must be built right after the failing call, before
// anything else can change errno.
std::string reason() {
  return strerror(errno);
}

// Makes each missing folder of `dir`, mode 0700.
void makeFolders(const std::string& dir) {
  // Stops at every '/' and at the end of the string, making each prefix in turn; starting at 1
  // skips the root of an absolute path. Example: "/h/u/.config" tries "/h", then "/h/u", then
  // "/h/u/.config", and folders that already exist (EEXIST) are passed over.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      fail("cannot make the folder " + part + " for the client key: " + reason());
  }
}

void createKeyFile(const std::string& path, const std::function<char*()>& generate,
                   const std::function<void(char*)>& release) {
  const size_t slash = path.rfind('/');
  // A slash at position 0 (a file right under the root) or no slash at all (the current folder)
  // needs no folders made.
  if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
  // The deleter releases the generated text on every way out, throws included; unique_ptr never
  // passes a null result to it.
  std::unique_ptr<char, std::function<void(char*)>> text(generate(), release);
  if (!text) fail("the engine made no client key");
  // O_EXCL makes creation fail rather than overwrite a file that appeared after the caller's open
  // saw ENOENT; O_NOFOLLOW refuses a symbolic link as the last part of the path.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create the client key file " + path + ": " + reason());
  const size_t length = strlen(text.get());
  bool written = true;
  // Partial writes and writes cut short by a signal are resumed; a zero-byte write counts as
  // failure, so the loop cannot spin.
  for (size_t done = 0; written && done < length;) {
    const ssize_t n = write(fd, text.get() + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // The line end and the fsync are both part of success, so a key reported as made has reached the
  // disk.
  written = written && write(fd, "\n", 1) == 1 && fsync(fd) == 0;
  close(fd);
  if (!written) {
    // Removing the partial file means a later run finds no file and makes a fresh key, instead of
    // reading a truncated one.
    unlink(path.c_str());
    fail("cannot write the client key file " + path);
  }
  fprintf(stderr, "rfb-client: made a new client key in %s\n", path.c_str());
}

}  // namespace

std::string defaultClientKeyFile() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, as an empty HOME does below.
  if (config && *config) return std::string(config) + "/rfb-client/client-key";
  const char* home = getenv("HOME");
  if (!home || !*home) fail("no HOME for the client key file: give one with --key-file");
  return std::string(home) + "/.config/rfb-client/client-key";
}

void loadClientKey(const std::string& path, const std::function<char*()>& generate,
                   const std::function<void(char*)>& release, plat::WipedString* out) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    createKeyFile(path, generate, release);
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) fail("cannot read the client key file " + path + ": " + reason());
  struct stat st;
  // fstat on the open descriptor checks the file that is actually read, not whatever the path
  // names by then.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail("the client key file " + path + " is not a regular file");
  }
  // Any group or other permission bit refuses the file. Example: a file of mode 0644 gives "has
  // mode 0644".
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    fail("the client key file " + path + " has mode " + mode +
         (st.st_uid != geteuid() ? " and another owner" : "") +
         ": it must be yours and readable by you only (chmod 600 " + path + ")");
  }
  // The size is checked before the buffer is sized from it, which also keeps the int conversion
  // below well in range.
  if (st.st_size <= 0 || st.st_size > kMaxKeyFileBytes) {
    close(fd);
    fail("the client key file " + path + " holds no key");
  }
  plat::WipedString text(static_cast<int>(st.st_size) + 1);
  size_t done = 0;
  // Reads until st_size bytes are in; an end of file or a read error stops the loop early, keeping
  // what was read.
  while (done < static_cast<size_t>(st.st_size)) {
    const ssize_t n = read(fd, text.text() + done, static_cast<size_t>(st.st_size) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // The key's text without its line end.
  while (done > 0 && (text.text()[done - 1] == '\n' || text.text()[done - 1] == '\r' ||
                      text.text()[done - 1] == ' '))
    text.text()[--done] = '\0';
  // A file holding only line ends and spaces holds no key. Example: "ab12\r\n", read as 6 bytes,
  // is trimmed to done = 4.
  if (done == 0) fail("the client key file " + path + " holds no key");
  // Copies the trimmed text and the byte after it (a NUL once any trimming happened) into a new
  // buffer, which is given to *out through replace.
  char* key = new char[done + 1];
  memcpy(key, text.text(), done + 1);
  out->replace(key);
}

}  // namespace rfbclient
