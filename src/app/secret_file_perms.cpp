/*
 * Both overloads fetch the file's status, one by path and one by open descriptor, and hand its
 * mode to one shared mask test, so they give the same verdict in the same words.
 */
#include "app/secret_file_perms.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "support/format.hpp"
#include "support/os_error.hpp"

namespace app {
namespace {

// Mode 0600 or 0400 leaves 0 under the mask 077 and passes; 0640 leaves 040 and is refused.
support::Error checkMode(const std::string& secretName, const std::string& file, mode_t mode) {
  if ((mode & kSecretFileForbiddenBits) == 0) return support::Error();
  return support::Error::New(support::Sprintf("%s file '%s' must have permissions read and write only for owner.",
                                              secretName.c_str(), file.c_str()));
}

}  // namespace

support::Error checkFilePermissions(const std::string& secretName, const std::string& file) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0) return support::PathError("stat", file, errno);
  return checkMode(secretName, file, status.st_mode);
}

support::Error checkFilePermissions(const std::string& secretName, const std::string& file, int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return support::PathError("stat", file, errno);
  return checkMode(secretName, file, status.st_mode);
}

}  // namespace app
