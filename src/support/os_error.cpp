#include "support/os_error.hpp"

#include <string.h>

#include <cctype>

namespace support {

std::string ErrnoText(int errnum) {
  char buffer[256];
  // The GNU strerror_r: returns the text, in `buffer` or a static string.
  std::string text = strerror_r(errnum, buffer, sizeof buffer);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error ErrnoError(int errnum) { return Error::New(ErrnoText(errnum)); }

Error PathError(const std::string& op, const std::string& path, int errnum) {
  return Error::Wrap(op + " " + path + ": ", ErrnoError(errnum));
}

}  // namespace support
