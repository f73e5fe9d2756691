#include "toolbase/KeyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "toolbase/FileDescriptor.h"

namespace toolbase {

namespace {

// A key's text is a few kilobytes of hexadecimal; anything far larger is
// not a key file.
constexpr off_t kMaxKeyFileBytes = 64 * 1024;

const char kKeyFile[] = "the key file";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::string reason() {
  return strerror(errno);
}

[[noreturn]] void failLink(const std::string& what, const std::string& path) {
  fail(what + " " + path + " is a symbolic link: name the file itself");
}


// Makes each missing folder of `dir`, mode 0700.
void makeFolders(const std::string& dir, const std::string& what) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      fail("cannot make the folder " + part + " for " + what + ": " + reason());
  }
}

void makeFoldersOf(const std::string& path, const std::string& what) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash), what);
}

// A link in the file's place is refused rather than replaced by the rename.
void refuseLink(const std::string& path, const std::string& what) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) failLink(what, path);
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

// Appends what is left to read of `fd` to *out; false on a read error.
bool readAll(int fd, std::string* out) {
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(block, static_cast<size_t>(n));
  }
}

// Writes `length` bytes of `text` (and a line end with `lineEnd`) to a new
// file of mode 0600 beside `path` (its folder made already), under a name no
// other writer uses, and answers that name.
std::string writeBeside(const std::string& path, const std::string& what, const char* text,
                        size_t length, bool lineEnd) {
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".new-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot write " + what + " " + path + ": " + reason());
  bool written = writeAll(fd, text, length) && (!lineEnd || writeAll(fd, "\n", 1)) &&
                 fsync(fd) == 0;
  int error = written ? 0 : errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(name.data());
    errno = error;
    fail("cannot write " + what + " " + path + ": " + reason());
  }
  return name.data();
}

// Moves the file written beside `path` into its place.
void replaceWith(const std::string& temporary, const std::string& path, const std::string& what) {
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = reason();
    unlink(temporary.c_str());
    fail("cannot write " + what + " " + path + ": " + why);
  }
}

// Puts `text` in place as `path` unless a file is there already: false when
// another writer's file was first.
bool createKeyFile(const std::string& path, const char* text) {
  makeFoldersOf(path, kKeyFile);
  const std::string temporary = writeBeside(path, kKeyFile, text, strlen(text), true);
  // link() never replaces: of several runs making the key at once, one wins.
  if (link(temporary.c_str(), path.c_str()) == 0) {
    unlink(temporary.c_str());
    return true;
  }
  const int error = errno;
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
    // A file system without hard links: the last writer's key stays.
    replaceWith(temporary, path, kKeyFile);
    return true;
  }
  unlink(temporary.c_str());
  if (error == EEXIST) return false;
  errno = error;
  fail("cannot write the key file " + path + ": " + reason());
}

}  // namespace

std::string defaultConfigFile(const std::string& program, const std::string& name) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/" + program + "/" + name;
  const char* home = getenv("HOME");
  if (!home || !*home) fail("no HOME for " + program + "'s " + name + " file: name one");
  return std::string(home) + "/.config/" + program + "/" + name;
}

void requirePrivate(int fd, const std::string& what, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) fail("cannot read " + what + " " + path + ": " + reason());
  if (st.st_uid == geteuid() && (st.st_mode & 077) == 0) return;
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  fail(what + " " + path + " has mode " + mode +
       (st.st_uid != geteuid() ? " and another owner" : "") +
       ": it must be yours and readable by you only (chmod 600 " + path + ")");
}

bool readKeyFile(const std::string& path, plat::WipedString* out) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 && errno == ENOENT) return false;
  if (file.get() < 0 && errno == ELOOP) failLink(kKeyFile, path);
  if (file.get() < 0) fail("cannot read the key file " + path + ": " + reason());
  struct stat st;
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    fail("the key file " + path + " is not a regular file");
  requirePrivate(file.get(), kKeyFile, path);
  if (st.st_size <= 0 || st.st_size > kMaxKeyFileBytes)
    fail("the key file " + path + " holds no key");
  plat::WipedString text(static_cast<int>(st.st_size) + 1);
  size_t done = 0;
  while (done < static_cast<size_t>(st.st_size)) {
    const ssize_t n =
        read(file.get(), text.text() + done, static_cast<size_t>(st.st_size) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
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
  refuseLink(path, kKeyFile);
  makeFoldersOf(path, kKeyFile);
  replaceWith(writeBeside(path, kKeyFile, text, strlen(text), true), path, kKeyFile);
}

void loadOrCreateKeyFile(const std::string& path, const std::string& program,
                         const std::function<char*()>& generate,
                         const std::function<void(char*)>& release, plat::WipedString* out) {
  if (readKeyFile(path, out)) return;
  bool made;
  {
    std::unique_ptr<char, std::function<void(char*)>> text(generate(), release);
    if (!text) fail("the engine made no client key");
    made = createKeyFile(path, text.get());
  }
  if (made) fprintf(stderr, "%s: made a new client key in %s\n", program.c_str(), path.c_str());
  if (!readKeyFile(path, out)) fail("the key file " + path + " went away");
}

bool readListFile(const std::string& path, const std::string& what, std::string* out) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 && errno == ENOENT) return false;
  if (file.get() < 0 && errno == ELOOP) failLink(what, path);
  struct stat st;
  if (file.get() < 0 || fstat(file.get(), &st) != 0)
    fail("cannot read " + what + " " + path + ": " + reason());
  if (!S_ISREG(st.st_mode)) fail(what + " " + path + " is not a regular file");
  std::string text;
  if (!readAll(file.get(), &text)) fail("cannot read " + what + " " + path + ": " + reason());
  *out = std::move(text);
  return true;
}

void updateListFile(const std::string& path, const std::string& what,
                    const std::function<std::string(const std::string& text)>& change) {
  makeFoldersOf(path, what);
  for (;;) {
    const FileDescriptor file(
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0 && errno == ELOOP) failLink(what, path);
    struct stat held;
    if (file.get() < 0 || fstat(file.get(), &held) != 0)
      fail("cannot write " + what + " " + path + ": " + reason());
    if (!S_ISREG(held.st_mode)) fail(what + " " + path + " is not a regular file");
    int locked;
    while ((locked = flock(file.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) fail("cannot lock " + what + " " + path + ": " + reason());
    // Another update may have put a new file in place while this one
    // waited: the lock that counts is the one on the file the name holds.
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || now.st_dev != held.st_dev ||
        now.st_ino != held.st_ino)
      continue;
    std::string text;
    if (!readAll(file.get(), &text)) fail("cannot read " + what + " " + path + ": " + reason());
    const std::string changed = change(text);
    if (changed != text)
      replaceWith(writeBeside(path, what, changed.data(), changed.size(), false), path, what);
    return;  // the lock goes with the descriptor
  }
}

}  // namespace toolbase
