// Errors of system calls, worded the way users of this tool see them: the
// operation, the path and the system's reason in lower case.
#pragma once

#include <string>

#include "support/error.hpp"

namespace support {

// The system's reason for `errnum`, first letter in lower case.
std::string ErrnoText(int errnum);

// An error whose text is ErrnoText(errnum).
Error ErrnoError(int errnum);

// "<op> <path>: <reason>", keeping ErrnoError(errnum) as its cause.
Error PathError(const std::string& op, const std::string& path, int errnum);

}  // namespace support
