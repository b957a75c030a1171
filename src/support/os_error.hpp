// Errors of system calls, worded the way users of this tool see them:
// "<op> <path>: <reason>", the reason being the system's text in lower case
// ("stat /root/key: no such file or directory").
#pragma once

#include <string>

#include "support/error.hpp"

namespace support {

// The system's reason for `errnum`, first letter in lower case
// ("no such file or directory").
std::string ErrnoText(int errnum);

// An error whose text is ErrnoText(errnum).
Error ErrnoError(int errnum);

// "<op> <path>: <reason>", keeping ErrnoError(errnum) as its cause.
Error PathError(const std::string& op, const std::string& path, int errnum);

}  // namespace support
