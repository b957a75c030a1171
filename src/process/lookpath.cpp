/*
 * Turns a program name into a path by probing candidates with stat and faccessat. LookPath passes
 * each candidate to checkExecutable, whose errno value becomes the error text for a name with a
 * slash but merely moves the PATH search on to the next entry. The answer holds only for that
 * moment.
 */
#include "process/lookpath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/format.hpp"
#include "support/os_error.hpp"

namespace process {
namespace {

// 0 when `path` is a file this process may execute, else an errno value.
int checkExecutable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  // A directory's x bit means search and would pass the test below.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The effective ids decide, as they do for execve; for root any x bit will do.
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

support::Error execError(const std::string& file, const std::string& reason) {
  return support::Error::New("exec: " + support::Quote(file) + ": " + reason);
}

}  // namespace

support::Result<std::string> LookPath(const std::string& file) {
  if (file.find('/') != std::string::npos) {
    if (int err = checkExecutable(file); err != 0) return execError(file, support::ErrnoText(err));
    return file;
  }
  const char* env = std::getenv("PATH");
  std::string list = env ? env : "";
  if (!list.empty()) {
    size_t start = 0;
    while (true) {
      size_t end = list.find(':', start);
      // With PATH "/bin::/opt/", the name "ls" gives "/bin/ls", "ls" and "/opt/ls" in turn.
      std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::string path = dir.empty() ? file : (dir.back() == '/' ? dir + file : dir + "/" + file);
      if (checkExecutable(path) == 0) {
        if (path.front() != '/') {
          return execError(file, "cannot run executable found relative to current directory");
        }
        return path;
      }
      if (end == std::string::npos) break;
      // After a trailing colon, start equals the length and substr yields a last empty entry.
      start = end + 1;
    }
  }
  return support::Error::Make<NotFoundError>("exec: " + support::Quote(file) + ": executable file not found in $PATH");
}

}  // namespace process
