// printf-style formatting into std::string, quoting of texts for messages,
// and lists of texts joined for a line.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace support {

std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Vsprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The text in double quotes with backslash escapes for the quote, the
// backslash and every character that does not print (\n, \t, \x00, \u2028
// ...), as messages show a value the user typed. Bytes that are not UTF-8
// show as \xNN.
std::string Quote(std::string_view text);

// The texts separated by ", "; leading empty texts add no separator.
std::string Joined(const std::vector<std::string>& texts);

}  // namespace support
