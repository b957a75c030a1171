// The PEM blocks of a text, found without decoding them, and the base64 of
// their bodies, decoded as far as a caller needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trust {

struct PemBlock {
  std::string_view label;  // "CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CRL" ...
  std::string_view body;   // the base64 lines between the two marker lines
};

// Every complete block of `text`, in order, as OpenSSL's reader finds them:
// a "-----BEGIN <label>-----" line, the body, and the
// "-----END <label>-----" line of the same label. A line may end in what
// that reader strips from line ends (CR, blanks, a form feed, a vertical
// tab, any other control character, bytes from 0x80 up), and a UTF-8 byte
// order mark may stand where it drops one: at the start of the text and of
// the line after each block. Anything between blocks (comments, other
// text) is passed over, and so is a block that another BEGIN line
// interrupts or that never ends. The views point into `text`.
std::vector<PemBlock> FindPemBlocks(std::string_view text);

// Decodes the base64 `body` into `out`, skipping line breaks, blanks and
// what OpenSSL strips from the end of a line, and stops once `limit` bytes
// are out, or at the padding, or at the end (so `out` may end a byte or two
// past `limit`). Returns false for any other character (a PEM header line,
// say) or a body that ends inside a byte.
bool DecodeBase64(std::string_view body, std::size_t limit, std::string* out);

}  // namespace trust
