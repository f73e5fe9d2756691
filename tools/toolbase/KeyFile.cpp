#include "toolbase/KeyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace toolbase {

namespace {

// A key's text is a few kilobytes of hexadecimal; anything far larger is
// not a key file.
constexpr off_t kMaxKeyFileBytes = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::string reason() {
  return strerror(errno);
}

// Makes each missing folder of `dir`, mode 0700.
void makeFolders(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      fail("cannot make the folder " + part + " for the key file: " + reason());
  }
}

bool writeAll(int fd, const char* data, size_t length) {
  for (size_t done = 0; done < length;) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string defaultConfigFile(const std::string& program, const std::string& name) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/" + program + "/" + name;
  const char* home = getenv("HOME");
  if (!home || !*home) fail("no HOME for " + program + "'s " + name + " file: name one");
  return std::string(home) + "/.config/" + program + "/" + name;
}

bool readKeyFile(const std::string& path, plat::WipedString* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return false;
  if (fd < 0) fail("cannot read the key file " + path + ": " + reason());
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail("the key file " + path + " is not a regular file");
  }
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    fail("the key file " + path + " has mode " + mode +
         (st.st_uid != geteuid() ? " and another owner" : "") +
         ": it must be yours and readable by you only (chmod 600 " + path + ")");
  }
  if (st.st_size <= 0 || st.st_size > kMaxKeyFileBytes) {
    close(fd);
    fail("the key file " + path + " holds no key");
  }
  plat::WipedString text(static_cast<int>(st.st_size) + 1);
  size_t done = 0;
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
  if (done == 0) fail("the key file " + path + " holds no key");
  char* key = new char[done + 1];
  memcpy(key, text.text(), done + 1);
  out->replace(key);
  return true;
}

void writeKeyFile(const std::string& path, const char* text) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
  const std::string temporary = path + ".new";
  unlink(temporary.c_str());  // a left-over of a run that died
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create the key file " + temporary + ": " + reason());
  bool written = writeAll(fd, text, strlen(text)) && writeAll(fd, "\n", 1) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = reason();
    unlink(temporary.c_str());
    fail("cannot write the key file " + path + ": " + why);
  }
}

void loadOrCreateKeyFile(const std::string& path, const std::string& program,
                         const std::function<char*()>& generate,
                         const std::function<void(char*)>& release, plat::WipedString* out) {
  if (readKeyFile(path, out)) return;
  {
    std::unique_ptr<char, std::function<void(char*)>> text(generate(), release);
    if (!text) fail("the engine made no client key");
    writeKeyFile(path, text.get());
  }
  fprintf(stderr, "%s: made a new client key in %s\n", program.c_str(), path.c_str());
  if (!readKeyFile(path, out)) fail("the key file " + path + " went away");
}

}  // namespace toolbase
