#include "trust/der_subject.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trust {

namespace {

// Universal tags.
constexpr unsigned kInteger = 0x02;
constexpr unsigned kObject = 0x06;
constexpr unsigned kUtf8String = 0x0c;
constexpr unsigned kPrintableString = 0x13;
constexpr unsigned kT61String = 0x14;
constexpr unsigned kIa5String = 0x16;
constexpr unsigned kVisibleString = 0x1a;
constexpr unsigned kUniversalString = 0x1c;
constexpr unsigned kBmpString = 0x1e;
// Identifier octets as they appear, constructed bit included.
constexpr unsigned kSequence = 0x30;
constexpr unsigned kSet = 0x31;
constexpr unsigned kExplicit0 = 0xa0;  // [0], the certificate's version

enum class Read { kOk, kTruncated, kMalformed };

// One DER element: its identifier, and where its contents lie.
struct Element {
  unsigned identifier = 0;  // the first identifier octet
  std::size_t contentStart = 0;
  std::size_t length = 0;
  std::size_t end() const { return contentStart + length; }
};

// Reads the identifier and length octets of the element at `pos`. The
// contents themselves may lie beyond the end of `der`.
Read readHeader(std::string_view der, std::size_t pos, Element* out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(der[i]); };
  if (pos >= der.size()) return Read::kTruncated;
  out->identifier = byte(pos++);
  if ((out->identifier & 0x1f) == 0x1f) {  // a tag number above 30 follows, base 128
    do {
      if (pos >= der.size()) return Read::kTruncated;
    } while ((byte(pos++) & 0x80) != 0);
  }
  if (pos >= der.size()) return Read::kTruncated;
  std::uint8_t first = byte(pos++);
  if (first < 0x80) {
    out->length = first;
  } else if (first == 0x80) {
    return Read::kMalformed;  // indefinite length: BER, not DER
  } else {
    std::size_t count = first & 0x7f;
    if (count > 4) return Read::kMalformed;  // 4 GiB and more: no certificate
    if (pos + count > der.size()) return Read::kTruncated;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte(pos + i);
    pos += count;
    out->length = length;
  }
  out->contentStart = pos;
  return Read::kOk;
}

// Reads the element at `*pos` that must carry `identifier`; moves `*pos`
// past it unless `enter`, in which case it moves into its contents.
Read step(std::string_view der, std::size_t* pos, unsigned identifier, bool enter, Element* element) {
  Read r = readHeader(der, *pos, element);
  if (r != Read::kOk) return r;
  if (element->identifier != identifier) return Read::kMalformed;
  *pos = enter ? element->contentStart : element->end();
  return Read::kOk;
}

SubjectScan scanResult(Read r) { return r == Read::kTruncated ? SubjectScan::kTruncated : SubjectScan::kMalformed; }

// The bytes of one character unit of a string type that OpenSSL converts
// to UTF-8 for its canonical form; 0 for the types it leaves as they are.
std::size_t unitSize(unsigned identifier) {
  switch (identifier) {
    case kUtf8String:
    case kPrintableString:
    case kT61String:  // read as Latin-1
    case kIa5String:
    case kVisibleString:
      return 1;
    case kBmpString:
      return 2;
    case kUniversalString:
      return 4;
    default:
      return 0;
  }
}

// The value's share of the key: the ASCII letters and digits of a string
// OpenSSL canonicalises, in lower case (in UTF-8 every byte below 0x80 is an
// ASCII character, and the wider types are big-endian units). Any other
// value only says that it is one: OpenSSL compares it as it stands, and it
// can never equal a canonicalised string. Nothing for such a string in
// BER's constructed form, whose pieces this reader does not join.
std::optional<std::string> valueKey(std::string_view value, unsigned identifier) {
  constexpr unsigned kConstructed = 0x20;
  constexpr unsigned kClassBits = 0xc0;
  if ((identifier & (kClassBits | kConstructed)) == kConstructed && unitSize(identifier & ~kConstructed) != 0) {
    return std::nullopt;
  }
  std::size_t unit = unitSize(identifier);
  if (unit == 0) return "?";
  std::string key = "=";
  for (std::size_t i = 0; i + unit <= value.size(); i += unit) {
    std::uint32_t code = 0;
    for (std::size_t j = 0; j < unit; ++j) code = (code << 8) | static_cast<std::uint8_t>(value[i + j]);
    if (code >= 0x80) continue;
    char c = static_cast<char>(code);
    if (c >= 'A' && c <= 'Z') {
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key.push_back(c);
    }
  }
  return key;
}

}  // namespace

SubjectScan FindSubject(std::string_view der, std::string_view* subject) {
  std::size_t pos = 0;
  Element element;
  // Certificate and TBSCertificate, entered; then the fields before the
  // subject, passed over: version (optional), serial number, signature
  // algorithm, issuer, validity.
  for (bool enter : {true, true}) {
    if (Read r = step(der, &pos, kSequence, enter, &element); r != Read::kOk) return scanResult(r);
  }
  if (Read r = readHeader(der, pos, &element); r != Read::kOk) return scanResult(r);
  if (element.identifier == kExplicit0) pos = element.end();
  for (unsigned identifier : {kInteger, kSequence, kSequence, kSequence}) {
    if (Read r = step(der, &pos, identifier, false, &element); r != Read::kOk) return scanResult(r);
  }
  std::size_t start = pos;
  if (Read r = step(der, &pos, kSequence, false, &element); r != Read::kOk) return scanResult(r);
  if (element.end() > der.size()) return SubjectScan::kTruncated;
  *subject = der.substr(start, element.end() - start);
  return SubjectScan::kFound;
}

std::optional<std::string> NameKey(std::string_view name) {
  Element rdns;
  if (readHeader(name, 0, &rdns) != Read::kOk || rdns.identifier != kSequence || rdns.end() > name.size()) {
    return std::nullopt;
  }
  std::string key;
  std::vector<std::string> entries;
  for (std::size_t pos = rdns.contentStart; pos < rdns.end();) {
    Element rdn;
    if (step(name, &pos, kSet, false, &rdn) != Read::kOk || rdn.end() > rdns.end()) return std::nullopt;
    entries.clear();
    for (std::size_t at = rdn.contentStart; at < rdn.end();) {
      Element entry, type, value;
      if (step(name, &at, kSequence, false, &entry) != Read::kOk || entry.end() > rdn.end()) return std::nullopt;
      std::size_t inner = entry.contentStart;
      if (step(name, &inner, kObject, false, &type) != Read::kOk || readHeader(name, inner, &value) != Read::kOk ||
          value.end() > entry.end()) {
        return std::nullopt;
      }
      std::optional<std::string> valuePart = valueKey(name.substr(value.contentStart, value.length), value.identifier);
      if (!valuePart) return std::nullopt;
      entries.push_back(std::string(name.substr(type.contentStart, type.length)) + *valuePart);
    }
    // The canonical form sorts the entries of an RDN and drops an RDN
    // without entries.
    if (entries.empty()) continue;
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) key += e + "+";
    key += ",";
  }
  return key;
}

}  // namespace trust
