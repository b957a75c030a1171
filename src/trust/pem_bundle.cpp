#include "trust/pem_bundle.hpp"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "trust/der_subject.hpp"
#include "trust/pem_blocks.hpp"

namespace trust {

namespace {

// Enough of a certificate's DER for its subject, nearly always: version,
// serial number, algorithm, issuer and validity come before it. (In
// Debian's 144 authorities the subject ends between byte 148 and 489.) A
// block whose subject ends later is decoded whole to read it.
constexpr std::size_t kSubjectPrefix = 512;

// Keys are kept as hashes: a collision only makes one more candidate,
// which the comparison of the decoded subject turns away.
std::size_t keyHash(const std::string& key) { return std::hash<std::string>{}(key); }

// The calls that decode and compare what the bundle holds leave nothing
// on OpenSSL's error queue, where libcurl would take it for the cause of a
// failed handshake.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

}  // namespace

support::Result<std::unique_ptr<PemBundle>> PemBundle::Load(const std::string& path) {
  support::Result<std::string> content = ReadSnapshot(path);
  if (!content.ok()) return content.error();
  std::unique_ptr<PemBundle> bundle(new PemBundle(std::move(content).value()));
  if (bundle->size() == 0) return support::Error::New("no certificate in " + path);
  return bundle;
}

PemBundle::PemBundle(std::string content) : content_(std::move(content)) { index(); }

void PemBundle::index() {
  std::vector<PemBlock> blocks = FindPemBlocks(content_);
  certificates_.reserve(blocks.size());
  byKey_.reserve(blocks.size());
  std::string der;
  for (const PemBlock& block : blocks) {
    bool trusted = block.label == "TRUSTED CERTIFICATE";
    if (!trusted && block.label != "CERTIFICATE" && block.label != "X509 CERTIFICATE") continue;
    if (!DecodeBase64(block.body, kSubjectPrefix, &der)) continue;  // no reader takes it
    std::string_view subject;
    SubjectScan scan = FindSubject(der, &subject);
    if (scan == SubjectScan::kTruncated && der.size() >= kSubjectPrefix &&
        DecodeBase64(block.body, std::numeric_limits<std::size_t>::max(), &der)) {
      scan = FindSubject(der, &subject);
    }
    std::size_t i = certificates_.size();
    certificates_.push_back(Certificate{block.body, trusted, false, nullptr});
    std::optional<std::string> key = scan == SubjectScan::kFound ? NameKey(subject) : std::nullopt;
    if (key) {
      byKey_.emplace_back(keyHash(*key), i);
    } else {
      unkeyed_.push_back(i);
    }
  }
  std::sort(byKey_.begin(), byKey_.end());
}

X509* PemBundle::decode(std::size_t i) {
  Certificate& certificate = certificates_[i];
  if (!certificate.decoded) {
    certificate.decoded = true;
    std::string der;
    if (DecodeBase64(certificate.body, std::numeric_limits<std::size_t>::max(), &der)) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
      long length = static_cast<long>(der.size());
      certificate.x509.reset(certificate.trusted ? d2i_X509_AUX(nullptr, &p, length) : d2i_X509(nullptr, &p, length));
    }
  }
  return certificate.x509.get();
}

std::vector<X509*> PemBundle::named(const X509_NAME* name) {
  std::vector<std::size_t> candidates = unkeyed_;
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  std::optional<std::string> key;
  if (X509_NAME_get0_der(name, &der, &length) == 1) key = NameKey({reinterpret_cast<const char*>(der), length});
  if (key) {
    std::size_t hash = keyHash(*key);
    auto first = std::lower_bound(byKey_.begin(), byKey_.end(), std::make_pair(hash, std::size_t{0}));
    for (auto it = first; it != byKey_.end() && it->first == hash; ++it) candidates.push_back(it->second);
  } else {
    // A name this reader cannot take apart could match any subject.
    for (const auto& entry : byKey_) candidates.push_back(entry.second);
  }
  std::vector<X509*> found;
  for (std::size_t i : candidates) {
    X509* x509 = decode(i);
    if (x509 != nullptr && X509_NAME_cmp(X509_get_subject_name(x509), name) == 0) found.push_back(x509);
  }
  return found;
}

// Called by the store when it has no certificate of subject `name` yet.
// As OpenSSL's own lookups do, it puts every match into the store and hands
// back the first of them as the store orders them.
int PemBundle::getBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  auto* bundle = static_cast<PemBundle*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || bundle == nullptr || store == nullptr) return 0;
  ErrorQueueMark mark;
  bool added = false;
  for (X509* x509 : bundle->named(name)) added = X509_STORE_add_cert(store, x509) == 1 || added;
  if (!added) return 0;

  X509* first = nullptr;
  if (X509_STORE_lock(store) != 1) return 0;
  X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  if (object != nullptr) first = X509_OBJECT_get0_X509(object);
  X509_STORE_unlock(store);
  if (first == nullptr || X509_OBJECT_set1_X509(ret, first) != 1) return 0;
  // The caller takes a reference of its own to what `ret` holds and never
  // releases the one set1 took; the store keeps the certificate alive.
  X509_free(first);
  return 1;
}

X509_LOOKUP_METHOD* PemBundle::lookupMethod() {
  // One method for the life of the process: every store that uses it points
  // to it.
  static const X509LookupMethodOwned method = [] {
    X509LookupMethodOwned m(X509_LOOKUP_meth_new("tavrell lazy PEM bundle"));
    if (m != nullptr && X509_LOOKUP_meth_set_get_by_subject(m.get(), getBySubject) != 1) m.reset();
    return m;
  }();
  return method.get();
}

support::Error PemBundle::AddTo(X509_STORE* store) {
  X509_LOOKUP_METHOD* method = lookupMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, this) != 1) {
    return support::Error::New("cannot add the bundle of trusted authorities to OpenSSL's store");
  }
  return {};
}

}  // namespace trust
