// The permission test for files that hold a secret: nothing for group or
// others.
#pragma once

#include <string>

#include "support/error.hpp"

namespace app {

// The bits for group and others that a secret file must not have.
inline constexpr unsigned kSecretFileForbiddenBits = 077;

// Stats `file`, following symbolic links. A failed stat is returned as the
// system error it is; a file with any bit of group or others set is refused
// with a message that names `secretName` and the path, never the content.
// The owner's bits and the kind of file are not tested.
support::Error checkFilePermissions(const std::string& secretName, const std::string& file);

// The same test on the status of an open descriptor of `file`, so that what
// is tested is what gets read; `file` names it in the messages.
support::Error checkFilePermissions(const std::string& secretName, const std::string& file, int fd);

}  // namespace app
