/*
 * Reads log text back into values with strict parsers for key=value lines, RFC 3339 times and
 * terminal lines, each giving nothing at the first deviation. ParseKeyValueLine does the central
 * work: ParseKeyValueLines fails as a whole when one line does, while LogFields copies such a line
 * through unchanged. Within a line, one position is handed down to unquote and hexAt, and each
 * moves it past what it has read.
 */
#include "testing/log_lines.hpp"

#include <regex>

namespace testing_support {
namespace {

bool bareCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '@' || c == '^' || c == '+' || c == '_';
}

// Encodes one code point in one to four bytes, six bits to each byte after the first. For example,
// 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, unsigned long rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

// Reads the hexadecimal number of `digits` digits at text[*at].
std::optional<unsigned long> hexAt(std::string_view text, size_t* at, size_t digits) {
  // Checked once for all digits, so the loop below stays inside the text.
  if (*at + digits > text.size()) return std::nullopt;
  unsigned long value = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[(*at)++];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    // "1f" gives 1 * 16 + 15 = 31.
    value = value * 16 + static_cast<unsigned long>(d);
  }
  return value;
}

// The quoted text starting at text[*at] (the opening quote), escapes decoded;
// *at ends past the closing quote.
std::optional<std::string> unquote(std::string_view text, size_t* at) {
  std::string out;
  // An alias of *at, so the hexAt calls below, which take `at`, move this loop forward too.
  size_t& i = *at;
  ++i;
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') return out;
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i == text.size()) return std::nullopt;
    char e = text[i++];
    std::optional<unsigned long> rune;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x':
        if (!(rune = hexAt(text, at, 2))) return std::nullopt;
        out += static_cast<char>(*rune);  // a byte, which need not be UTF-8
        break;
      case 'u':
      case 'U':
        if (!(rune = hexAt(text, at, e == 'u' ? 4 : 8))) return std::nullopt;
        appendUtf8(out, *rune);
        break;
      default:
        return std::nullopt;
    }
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

}  // namespace

std::optional<KeyValueEntry> ParseKeyValueLine(std::string_view line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  std::string_view body = line.substr(0, line.size() - 1);
  std::vector<std::string> keys;
  KeyValueEntry entry;
  for (size_t at = 0; at < body.size();) {
    if (!keys.empty()) {
      // Each pair after the first needs one space before it, so text stuck to a closing quote is
      // refused. A trailing space fails as well, because no '=' follows it.
      if (body[at] != ' ') return std::nullopt;
      ++at;
    }
    size_t eq = body.find('=', at);
    if (eq == std::string_view::npos) return std::nullopt;
    keys.emplace_back(body.substr(at, eq - at));
    at = eq + 1;
    std::string value;
    bool quoted = at < body.size() && body[at] == '"';
    if (quoted) {
      std::optional<std::string> text = unquote(body, &at);
      if (!text) return std::nullopt;
      value = *text;
    } else {
      // A bare value may be empty: "msg=" gives an empty message, which differs from a line with
      // no msg.
      while (at < body.size() && body[at] != ' ') {
        if (!bareCharacter(body[at])) return std::nullopt;
        value += body[at++];
      }
    }
    const std::string& key = keys.back();
    if (key == "time") {
      entry.time = value;
    } else if (key == "level") {
      entry.level = value;
    } else if (key == "msg") {
      entry.msg = value;
      entry.msgQuoted = quoted;
    }
  }
  // Comparing the whole ordered list refuses missing, repeated, reordered and unknown keys in one
  // step.
  bool withMsg = keys == std::vector<std::string>{"time", "level", "msg"};
  if (!withMsg && keys != std::vector<std::string>{"time", "level"}) return std::nullopt;
  return entry;
}

std::optional<std::vector<KeyValueEntry>> ParseKeyValueLines(std::string_view text) {
  std::vector<KeyValueEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // A last line without its line feed fails the whole text; an empty text gives an empty list.
    if (end == std::string_view::npos) return std::nullopt;
    std::optional<KeyValueEntry> entry = ParseKeyValueLine(text.substr(0, end + 1));
    if (!entry) return std::nullopt;
    entries.push_back(*entry);
    text.remove_prefix(end + 1);
  }
  return entries;
}

std::optional<Rfc3339Time> ParseRfc3339(std::string_view text) {
  // Groups 1 to 6 are the date and time, 7 is the whole offset, and 8 to 10 are its sign, hours
  // and minutes.
  static const std::regex layout(R"re((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|([+-])(\d\d):(\d\d)))re");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, layout)) return std::nullopt;
  auto number = [&m](int i) { return std::stoi(m[i].str()); };
  struct tm fields {};
  fields.tm_year = number(1) - 1900;
  fields.tm_mon = number(2) - 1;
  fields.tm_mday = number(3);
  fields.tm_hour = number(4);
  fields.tm_min = number(5);
  fields.tm_sec = number(6);
  // timegm reads the fields as UTC whatever the zone of the process; the written offset is taken
  // out next.
  time_t utc = timegm(&fields);
  if (m[7] != "Z") {
    long offset = (number(9) * 60L + number(10)) * 60L;
    // A zone ahead of UTC is subtracted: 12:00:00+05:30 has an offset of 19800 seconds and names
    // 06:30:00 UTC.
    utc -= m[8] == "+" ? offset : -offset;
  }
  return Rfc3339Time{utc, m[7].str()};
}

std::string LogFields(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // A last line without a line feed is taken up to the end; the parser refuses it, so it is
    // copied as it stands.
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    std::optional<KeyValueEntry> entry = ParseKeyValueLine(line);
    if (entry && ParseRfc3339(entry->time)) {
      out += FieldsLine(entry->level, entry->msg.value_or(""));
    } else {
      out += line;
    }
  }
  return out;
}

std::string FieldsLine(std::string_view level, std::string_view message) {
  return std::string(level) + ": " + std::string(message) + "\n";
}

std::optional<TerminalEntry> ParseTerminalLine(std::string_view line) {
  // A line of ESC[36mINFO ESC[0m[0001] hello, without the space before the second ESC, gives
  // colour 36, tag INFO and seconds "0001".
  static const std::regex head(R"re(\x1b\[(\d+)m([A-Z]{4})\x1b\[0m\[(\d+)\] )re");
  std::match_results<std::string_view::const_iterator> m;
  // match_continuous ties the match to the start of the line but leaves the message after it free.
  if (!std::regex_search(line.begin(), line.end(), m, head, std::regex_constants::match_continuous)) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(static_cast<size_t>(m.length(0)));
  // Only the final space and line feed are cut off, so earlier padding stays in the message.
  if (rest.size() < 2 || rest.substr(rest.size() - 2) != " \n") return std::nullopt;
  return TerminalEntry{std::stoi(m[1].str()), m[2].str(), m[3].str(), std::string(rest.substr(0, rest.size() - 2))};
}

}  // namespace testing_support
