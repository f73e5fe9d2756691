/*
 * Helpers for tests that check what code writes to standard error. captureStderr points descriptor
 * 2 at a temporary file while a callback runs and returns what landed there. fatalCheckOutput
 * builds a gmock matcher for a single fatal-check line, accepting the file by bare name or as the
 * tail of a path, and throwingCheckLine builds the text of the other check-line form.
 */
#include "support/plat/StderrCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace support {

namespace {

// Restores stderr when leaving the scope, also by an exception.
class Redirect {
 public:
  Redirect() {
    file_ = tmpfile();
    if (!file_) throw std::runtime_error("captureStderr: no temporary file");
    // Flushed first so that text already buffered goes to the real stderr, not into the capture.
    fflush(stderr);
    saved_ = dup(2);
    // dup2 makes descriptor 2 share the temporary file's offset, so contents() can read everything
    // from the start after rewind.
    if (saved_ < 0 || dup2(fileno(file_), 2) < 0) {
      fclose(file_);
      throw std::runtime_error("captureStderr: cannot redirect");
    }
  }
  ~Redirect() {
    restore();
    fclose(file_);
  }
  void restore() {
    // saved_ of -1 means stderr is already restored, so contents() and the destructor may both
    // call this.
    if (saved_ < 0) return;
    // Flushing before dup2 moves any still-buffered stderr text into the file.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string contents() {
    restore();
    std::string text;
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), file_)) > 0) text.append(buf, n);
    return text;
  }

 private:
  FILE* file_;
  int saved_ = -1;
};

class FatalCheckOutputMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  FatalCheckOutputMatcher(std::string expression, std::string fileName, const char* reason,
                          int line)
      : expression_(std::move(expression)),
        fileName_(std::move(fileName)),
        hasReason_(reason != nullptr),
        reason_(reason ? reason : ""),
        line_(line) {}

  bool MatchAndExplain(const std::string& text,
                       testing::MatchResultListener* listener) const override {
    const std::string head = "Assertion '" + expression_ + "' failed at ";
    if (text.compare(0, head.size(), head) != 0) {
      *listener << "does not start with \"" << head << "\"";
      return false;
    }
    // Exactly one line: the only newline is the final character.
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
      *listener << "is not exactly one line";
      return false;
    }
    std::string rest = text.substr(head.size(), text.size() - head.size() - 1);
    std::string tail = hasReason_ ? ": " + reason_ : "";
    // Without a reason, tail is empty and the whole remainder is the location.
    if (rest.size() < tail.size() || rest.compare(rest.size() - tail.size(), tail.size(), tail)) {
      *listener << "does not end with \"" << tail << "\"";
      return false;
    }
    rest.resize(rest.size() - tail.size());  // "<path>:<line>"
    // The last colon splits path from line, so colons inside the path are allowed; the line part
    // must be one or more digits.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 == rest.size() ||
        rest.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
      *listener << "has no \"<path>:<line>\"";
      return false;
    }
    std::string path = rest.substr(0, colon);
    // For fileName "B.cpp", both "B.cpp" and "src/B.cpp" match, but "xB.cpp" does not.
    if (path != fileName_ && (path.size() <= fileName_.size() ||
                              path.compare(path.size() - fileName_.size() - 1, std::string::npos,
                                           "/" + fileName_) != 0)) {
      *listener << "names the file " << path;
      return false;
    }
    // A negative line_ accepts any line number.
    if (line_ >= 0 && std::atoi(rest.c_str() + colon + 1) != line_) {
      *listener << "names line " << rest.substr(colon + 1);
      return false;
    }
    return true;
  }

  void DescribeTo(std::ostream* os) const override {
    *os << "is the fatal check line \"Assertion '" << expression_ << "' failed at .../" << fileName_
        << ":" << (line_ >= 0 ? std::to_string(line_) : "<line>")
        << (hasReason_ ? ": " + reason_ : "") << "\\n\"";
  }

 private:
  const std::string expression_;
  const std::string fileName_;
  const bool hasReason_;
  const std::string reason_;
  const int line_;
};

}  // namespace

std::string captureStderr(const std::function<void()>& body) {
  Redirect redirect;
  // If body throws, Redirect's destructor still restores stderr, and the captured text is
  // discarded.
  body();
  return redirect.contents();
}

testing::Matcher<const std::string&> fatalCheckOutput(const std::string& expression,
                                                      const std::string& fileName,
                                                      const char* reason, int line) {
  // MakeMatcher takes ownership of the new matcher object.
  return testing::MakeMatcher(new FatalCheckOutputMatcher(expression, fileName, reason, line));
}

std::string throwingCheckLine(const std::string& fileName, int line, const std::string& function,
                              const std::string& text) {
  // Fields are joined by ": " after a fixed prefix, ending with a single newline.
  return "QovViewerSDK: Error: " + fileName + ": " + std::to_string(line) + ": " + function + ": " +
         text + "\n";
}

}  // namespace support
