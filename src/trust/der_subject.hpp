// A certificate's subject read straight from its DER encoding, without
// decoding the certificate, and a key under which names that OpenSSL holds
// equal meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trust {

enum class SubjectScan {
  kFound,
  kTruncated,  // the subject ends beyond the bytes given
  kMalformed,  // not a certificate as far as this reader can tell
};

// Finds the subject Name (its whole DER element) of the certificate whose
// encoding begins with `der`; `der` may be just the first part of it. Reads
// DER only (definite lengths); a BER encoding is kMalformed here, though
// OpenSSL may still decode it.
SubjectScan FindSubject(std::string_view der, std::string_view* subject);

// A key for the DER-encoded Name `name`. Two names that OpenSSL compares as
// equal (X509_NAME_cmp, which looks at a canonical form: strings as UTF-8,
// ASCII letters in lower case, runs of white space as one, the entries of
// each RDN in sorted order) always have the same key; names with the same
// key may still differ. The key keeps each attribute's type and the ASCII
// letters and digits of its value, lower case, which that canonical form
// never changes. Nothing, when this reader cannot read the name.
std::optional<std::string> NameKey(std::string_view name);

}  // namespace trust
