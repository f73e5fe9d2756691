// TempFolder: a new folder under /tmp that a test owns, removed with
// everything in it by the destructor; and the names a folder holds. Header
// only, so any test program and test library can use it without linking.
// Not thread-safe: one thread makes, clears and removes a folder.
#ifndef SUPPORT_FILES_TEMPFOLDER_H
#define SUPPORT_FILES_TEMPFOLDER_H

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <set>
#include <string>

namespace support {

class TempFolder {
 public:
  // Makes /tmp/<prefix>.XXXXXX; path() is empty when no folder could be made.
  explicit TempFolder(const std::string& prefix = "qv-test") {
    std::string name = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(&name[0])) path_ = name;
  }
  ~TempFolder() { remove(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

  // Removes everything inside the folder, which stays; true when all went.
  bool clear() const { return walk(removeBelowTop); }
  // Removes the folder with everything in it; true when it is gone (or was
  // never made). path() stays what it was.
  bool remove() {
    if (removed_ || path_.empty()) return true;
    removed_ = walk(removeAny);
    return removed_;
  }

 private:
  // Removes every entry deepest first, links as links (never what they name).
  bool walk(int (*removeEntry)(const char*, const struct stat*, int, struct FTW*)) const {
    if (path_.empty()) return true;
    return nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
  }
  static int removeAny(const char* entry, const struct stat*, int, struct FTW*) {
    return ::remove(entry);
  }
  static int removeBelowTop(const char* entry, const struct stat*, int, struct FTW* at) {
    return at->level == 0 ? 0 : ::remove(entry);
  }

  std::string path_;
  bool removed_ = false;
};

// The names in `folder`, without "." and ".." (none when it cannot be read).
inline std::set<std::string> names(const std::string& folder) {
  std::set<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        found.insert(entry->d_name);
    closedir(dir);
  }
  return found;
}

}  // namespace support

#endif  // SUPPORT_FILES_TEMPFOLDER_H
