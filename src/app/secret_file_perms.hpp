// The permission test for files that hold a secret: nothing for group or
// others.
#pragma once

#include <string>

#include "support/error.hpp"

namespace app {

// The bits for group and others that a secret file must not have.
inline constexpr unsigned kSecretFileForbiddenBits = 077;

// Stats `file`, following symbolic links. A failed stat is returned as is
// ("stat <file>: <reason>"); a file with any bit of group or others set
// gives "<secretName> file '<file>' must have permissions read and write
// only for owner." The owner's bits and the kind of file are not tested.
support::Error checkFilePermissions(const std::string& secretName, const std::string& file);

// The same test on the status of an open descriptor of `file`, so that what
// is tested is what gets read; `file` names it in the messages.
support::Error checkFilePermissions(const std::string& secretName, const std::string& file, int fd);

}  // namespace app
