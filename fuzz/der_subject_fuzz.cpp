// The subject reader of the trusted-authority bundle on arbitrary bytes, as
// the start of a certificate's DER, against OpenSSL's own decoding.
//
// Besides "no crash", checks that
//   - a subject found lies within the input, and is found the same from any
//     start of the input that holds it whole, while a shorter start says
//     the subject is cut off (the bundle reads only a certificate's first
//     bytes and relies on both);
//   - in a certificate that OpenSSL decodes, the subject found is the one
//     OpenSSL read;
//   - a subject and an issuer that OpenSSL compares as equal have the same
//     key whenever both have one (self-signed authorities have such a pair;
//     the fuzzer changes one of the two).
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "trust/der_subject.hpp"
#include "trust/openssl_owned.hpp"

namespace {

using trust::FindSubject;
using trust::NameKey;
using trust::SubjectScan;

std::string_view derOf(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (X509_NAME_get0_der(name, &der, &length) != 1) return {};
  return {reinterpret_cast<const char*>(der), length};
}

void checkPrefixes(std::string_view input, std::string_view subject) {
  std::size_t end = static_cast<std::size_t>(subject.data() - input.data()) + subject.size();
  for (std::size_t cut : {end, end + (input.size() - end) / 2, input.size()}) {
    std::string_view found;
    fuzz::check(FindSubject(input.substr(0, cut), &found) == SubjectScan::kFound && found == subject,
                "a start of the input that holds the subject finds another verdict");
  }
  for (std::size_t cut : {std::size_t{0}, end / 2, end - 1}) {
    std::string_view found;
    fuzz::check(FindSubject(input.substr(0, cut), &found) == SubjectScan::kTruncated,
                "a start of the input without the whole subject is not called cut off");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  std::string_view subject;
  SubjectScan scan = FindSubject(input, &subject);
  if (scan == SubjectScan::kFound) {
    fuzz::check(subject.data() >= input.data() && subject.data() + subject.size() <= input.data() + input.size(),
                "the subject lies outside the input");
    checkPrefixes(input, subject);
    (void)NameKey(subject);  // whatever the subject holds
  }

  const unsigned char* p = data;
  trust::X509Owned x509(d2i_X509(nullptr, &p, static_cast<long>(size)));
  if (x509 == nullptr) return 0;
  std::string_view decodedSubject = derOf(X509_get_subject_name(x509.get()));
  std::string_view issuer = derOf(X509_get_issuer_name(x509.get()));

  if (scan == SubjectScan::kFound) {
    fuzz::check(subject == decodedSubject, "the subject found is not the one OpenSSL read");
  }

  if (X509_NAME_cmp(X509_get_subject_name(x509.get()), X509_get_issuer_name(x509.get())) == 0) {
    std::optional<std::string> a = NameKey(decodedSubject);
    std::optional<std::string> b = NameKey(issuer);
    if (a && b) fuzz::check(*a == *b, "names OpenSSL holds equal have different keys");
  }
  return 0;
}
