// Reading a certificate's subject from its DER, and the key under which
// names that OpenSSL holds equal meet: checked against OpenSSL's own
// decoding and comparison.
#include "trust/der_subject.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <random>
#include <string>
#include <vector>

#include "testing/paths.hpp"
#include "testing/temp_dir.hpp"
#include "trust/openssl_owned.hpp"
#include "trust/pem_blocks.hpp"

namespace trust {
namespace {

using X509NameOwned = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME, X509_NAME_free>>;

// The DER of every certificate block in the file at `path`.
std::vector<std::string> certificatesIn(const std::string& path) {
  std::string text = testing_support::ReadFile(path);
  std::vector<std::string> ders;
  for (const PemBlock& block : FindPemBlocks(text)) {
    // Other blocks, such as a CRL, are passed over. A TRUSTED CERTIFICATE block carries OpenSSL's
    // trust settings behind the certificate, so its DER can run on past the certificate's own end.
    if (block.label != "CERTIFICATE" && block.label != "TRUSTED CERTIFICATE") continue;
    std::string der;
    EXPECT_TRUE(DecodeBase64(block.body, SIZE_MAX, &der));
    ders.push_back(der);
  }
  return ders;
}

std::string testCert(const std::string& name) { return testing_support::CertsDir() + "/" + name + ".pem"; }

// The pointer OpenSSL hands out belongs to the name, so the bytes are copied to outlive it.
std::string derOf(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  size_t length = 0;
  EXPECT_EQ(X509_NAME_get0_der(name, &der, &length), 1);
  return std::string(reinterpret_cast<const char*>(der), length);
}

TEST(FindSubject, FindsTheSubjectOpenSslDecodes) {
  std::vector<std::string> ders;
  for (const char* name : {"ca", "server", "chained", "expired", "canon-variant", "ca-for-servers"}) {
    for (const std::string& der : certificatesIn(testCert(name))) ders.push_back(der);
  }
  size_t ours = ders.size();
  for (const std::string& der : certificatesIn("/etc/ssl/certs/ca-certificates.crt")) ders.push_back(der);
  // ReadFile gives an empty text for a missing file, which would leave only our own certificates
  // in the loop below; the count turns that into a failure.
  ASSERT_GT(ders.size(), ours + 100) << "the system's bundle is missing (ca-certificates)";

  for (size_t i = 0; i < ders.size(); ++i) {
    SCOPED_TRACE(i);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ders[i].data());
    X509Owned x509(d2i_X509(nullptr, &p, static_cast<long>(ders[i].size())));
    ASSERT_NE(x509, nullptr);
    std::string_view subject;

    ASSERT_EQ(FindSubject(ders[i], &subject), SubjectScan::kFound);

    // The subject found must include its own tag and length bytes, because the encoding OpenSSL
    // returns for the name has them.
    EXPECT_EQ(subject, derOf(X509_get_subject_name(x509.get())));
  }
}

TEST(FindSubject, SaysWhenTheSubjectLiesBeyondThePrefix) {
  std::string der = certificatesIn(testCert("server")).at(0);
  std::string_view subject;
  ASSERT_EQ(FindSubject(der, &subject), SubjectScan::kFound);
  size_t end = static_cast<size_t>(subject.data() - der.data()) + subject.size();

  // Each prefix from the empty one to one byte short of `end` must ask for more. Exactly `end`
  // bytes must do, although the certificate's outer length then promises more than is there.
  for (size_t length = 0; length < end; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(FindSubject(std::string_view(der).substr(0, length), &subject), SubjectScan::kTruncated);
  }
  EXPECT_EQ(FindSubject(std::string_view(der).substr(0, end), &subject), SubjectScan::kFound);
}

TEST(FindSubject, TellsOtherThingsFromCertificates) {
  std::vector<std::string> crl;
  std::string crlPem = testing_support::ReadFile(testCert("ca-crl"));
  for (const PemBlock& block : FindPemBlocks(crlPem)) {
    crl.emplace_back();
    ASSERT_TRUE(DecodeBase64(block.body, SIZE_MAX, &crl.back()));
  }
  ASSERT_EQ(crl.size(), 1u);
  struct Case {
    const char* name;
    std::string der;
  };
  // Byte counts are spelled out where a literal contains zero bytes, at which construction from a
  // plain char pointer would stop. The text "hello" is short as well, but its first byte is no
  // SEQUENCE tag, so the answer must be kMalformed and not kTruncated.
  const Case cases[] = {
      {"a CRL", crl[0]},
      {"a private key", std::string("\x30\x0a\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70", 12)},
      {"text", "hello"},
      {"an indefinite length (BER)", std::string("\x30\x80\x30\x80\x02\x01\x01", 7)},
      {"a length of more than four bytes", std::string("\x30\x85\x01\x00\x00\x00\x00", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string_view subject;
    EXPECT_EQ(FindSubject(c.der, &subject), SubjectScan::kMalformed);
  }
}

// Damage anywhere in the bytes it reads must not lead it outside them.
TEST(FindSubject, StaysInsideDamagedCertificates) {
  std::string der = certificatesIn(testCert("canon-leaf")).at(0);
  // One byte at a time takes each of seven values, so up to 400 * 7 = 2800 copies are read. As DER
  // length bytes, \x7f is the longest short length, \x80 the indefinite form, and \x84 announces a
  // length of four bytes.
  for (size_t at = 0; at < 400 && at < der.size(); ++at) {
    for (char value : {'\x00', '\x7f', '\x80', '\x84', '\xff', '\x30', '\x31'}) {
      std::string damaged = der;
      damaged[at] = value;
      std::string_view subject;
      // A refusal is as good an outcome as a subject. Only a subject that was found is held
      // against the bounds of `damaged`, and it then goes through NameKey, whose result does not
      // matter here.
      if (FindSubject(damaged, &subject) != SubjectScan::kFound) continue;
      ASSERT_GE(subject.data(), damaged.data());
      ASSERT_LE(subject.data() + subject.size(), damaged.data() + damaged.size());
      (void)NameKey(subject);
    }
  }
}

// One attribute of a name: its type, the ASN.1 string type and the bytes
// of its value in that type, and whether it joins the RDN of the previous
// attribute.
struct Attribute {
  const char* type;
  int stringType;
  std::string value;
  bool joinsPrevious = false;
};

X509NameOwned makeName(const std::vector<Attribute>& attributes) {
  X509NameOwned name(X509_NAME_new());
  for (const Attribute& a : attributes) {
    // Position -1 appends the entry; set 0 opens a new RDN for it and -1 puts it into the RDN of
    // the entry before. The string types are V_ASN1_* tags and not MBSTRING_* kinds, so OpenSSL
    // stores the bytes unconverted, and the value must already be in its type's encoding.
    EXPECT_EQ(X509_NAME_add_entry_by_txt(name.get(), a.type, a.stringType,
                                         reinterpret_cast<const unsigned char*>(a.value.data()),
                                         static_cast<int>(a.value.size()), -1, a.joinsPrevious ? -1 : 0),
              1);
  }
  return name;
}

// ASCII text in the wider string types.
std::string wide(const std::string& ascii, size_t width) {
  std::string out;
  // Both wide types are big-endian, so the zero bytes come first: "R" becomes 00 52 at width 2 and
  // 00 00 00 52 at width 4.
  for (char c : ascii) {
    out.append(width - 1, '\0');
    out.push_back(c);
  }
  return out;
}
std::string bmp(const std::string& ascii) { return wide(ascii, 2); }
std::string universal(const std::string& ascii) { return wide(ascii, 4); }

std::optional<std::string> keyOf(const X509_NAME* name) { return NameKey(derOf(name)); }

TEST(NameKey, IsTheSameForNamesOpenSslHoldsEqual) {
  struct Case {
    const char* name;
    std::vector<Attribute> a, b;
  };
  // OpenSSL compares a canonical form: blanks at the ends dropped, runs of them made one space,
  // ASCII letters in lower case, the text as UTF-8. So " Tavrell \t  Root  " and "Tavrell Root"
  // both become "tavrell root". A NumericString is exempt from this, so its digits are equal in
  // both names and the CN beside it supplies the difference in bytes.
  const Case cases[] = {
      {"letter case", {{"CN", V_ASN1_UTF8STRING, "Tavrell Root"}}, {{"CN", V_ASN1_UTF8STRING, "tAVRELL ROOT"}}},
      {"runs of blanks and blanks at the ends",
       {{"CN", V_ASN1_UTF8STRING, "Tavrell Root"}},
       {{"CN", V_ASN1_UTF8STRING, " Tavrell \t  Root  "}}},
      {"PrintableString and UTF8String",
       {{"C", V_ASN1_PRINTABLESTRING, "DE"}, {"O", V_ASN1_PRINTABLESTRING, "Tavrell GmbH"}},
       {{"C", V_ASN1_UTF8STRING, "de"}, {"O", V_ASN1_UTF8STRING, "Tavrell gmbh"}}},
      {"BMPString", {{"CN", V_ASN1_BMPSTRING, bmp("Root 2")}}, {{"CN", V_ASN1_UTF8STRING, "root 2"}}},
      {"UniversalString", {{"CN", V_ASN1_UNIVERSALSTRING, universal("Root 2")}}, {{"CN", V_ASN1_IA5STRING, "ROOT 2"}}},
      {"T61String read as Latin-1",
       {{"O", V_ASN1_T61STRING, "Caf\xe9 Root"}},
       {{"O", V_ASN1_UTF8STRING, "caf\xc3\xa9 root"}}},
      {"the entries of one RDN in another order",
       {{"O", V_ASN1_UTF8STRING, "Tavrell"}, {"OU", V_ASN1_UTF8STRING, "Roots", true}, {"CN", V_ASN1_UTF8STRING, "R1"}},
       {{"OU", V_ASN1_PRINTABLESTRING, "roots"}, {"O", V_ASN1_UTF8STRING, "TAVRELL", true}, {"CN", V_ASN1_UTF8STRING, "r1"}}},
      {"a type OpenSSL leaves as it is",
       {{"serialNumber", V_ASN1_NUMERICSTRING, "0042"}, {"CN", V_ASN1_UTF8STRING, "X"}},
       {{"serialNumber", V_ASN1_NUMERICSTRING, "0042"}, {"CN", V_ASN1_UTF8STRING, "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X509NameOwned a = makeName(c.a), b = makeName(c.b);
    ASSERT_EQ(X509_NAME_cmp(a.get(), b.get()), 0) << "the case is wrong: OpenSSL holds the names different";
    ASSERT_NE(derOf(a.get()), derOf(b.get())) << "the case is wrong: the names are the same bytes";

    std::optional<std::string> keyA = keyOf(a.get()), keyB = keyOf(b.get());

    ASSERT_TRUE(keyA && keyB);
    EXPECT_EQ(*keyA, *keyB);
  }
}

// An RDN without entries is no part of the canonical form.
TEST(NameKey, PassesOverAnEmptyRdn) {
  // makeName cannot build an RDN without entries, so the DER is written out: 16 bytes, of which 2
  // are the outer header and 14 its content, the empty SET of 2 and an RDN of 12.
  std::string withEmpty("\x30\x0e\x31\x00\x31\x0a\x30\x08\x06\x03\x55\x04\x03\x0c\x01x", 16);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(withEmpty.data());
  X509NameOwned decoded(d2i_X509_NAME(nullptr, &p, static_cast<long>(withEmpty.size())));
  ASSERT_NE(decoded, nullptr);
  X509NameOwned plain = makeName({{"CN", V_ASN1_UTF8STRING, "X"}});
  ASSERT_EQ(X509_NAME_cmp(decoded.get(), plain.get()), 0);

  EXPECT_EQ(NameKey(withEmpty), keyOf(plain.get()));
}

TEST(NameKey, TellsApartNamesThatDiffer) {
  struct Case {
    const char* name;
    std::vector<Attribute> a, b;
  };
  // The third pair has the same attributes and differs just in joinsPrevious, so the key must keep
  // the borders between RDNs. The fourth shows that the order of RDNs counts, while the order of
  // entries within one does not, as the test of equal names demands.
  const Case cases[] = {
      {"a digit", {{"CN", V_ASN1_UTF8STRING, "Root G2"}}, {{"CN", V_ASN1_UTF8STRING, "Root G3"}}},
      {"the attribute type", {{"CN", V_ASN1_UTF8STRING, "Tavrell"}}, {{"O", V_ASN1_UTF8STRING, "Tavrell"}}},
      {"two RDNs or one",
       {{"O", V_ASN1_UTF8STRING, "Tavrell"}, {"CN", V_ASN1_UTF8STRING, "R1"}},
       {{"O", V_ASN1_UTF8STRING, "Tavrell"}, {"CN", V_ASN1_UTF8STRING, "R1", true}}},
      {"the order of RDNs",
       {{"O", V_ASN1_UTF8STRING, "Tavrell"}, {"CN", V_ASN1_UTF8STRING, "R1"}},
       {{"CN", V_ASN1_UTF8STRING, "R1"}, {"O", V_ASN1_UTF8STRING, "Tavrell"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X509NameOwned a = makeName(c.a), b = makeName(c.b);
    EXPECT_NE(keyOf(a.get()), keyOf(b.get()));
  }
}

TEST(NameKey, HasNoKeyForWhatItCannotRead) {
  struct Case {
    const char* name;
    std::string der;
  };
  // The second case claims 5 bytes of content and has 2. In the others the lengths add up, so it
  // is a tag that must be refused: the outer one, the RDN's, or that of a string put together from
  // parts.
  const Case cases[] = {
      {"not a SEQUENCE", std::string("\x31\x00", 2)},
      {"longer than the bytes", std::string("\x30\x05\x31\x00", 4)},
      {"an RDN that is not a SET", std::string("\x30\x02\x30\x00", 4)},
      {"a string in BER's constructed form",
       std::string("\x30\x11\x31\x0f\x30\x0d\x06\x03\x55\x04\x03\x2c\x06\x0c\x01x\x0c\x01y", 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameKey(c.der), std::nullopt);
  }
}

// Many variants of a few names, as issuers write them: each in any string
// type OpenSSL canonicalises, letter case and blanks changed at random, the
// entries of a multi-valued RDN in any order. Every variant OpenSSL holds
// equal to its original must have the original's key.
TEST(NameKey, MeetsOpenSslsComparisonOnRandomVariants) {
  struct Word {
    const char* type;
    std::string text;
    bool joinsPrevious;
  };
  const std::vector<std::vector<Word>> names = {
      {{"C", "US", false}, {"O", "DigiCert Inc", false}, {"OU", "www digicert com", false}, {"CN", "DigiCert Global Root G2", false}},
      {{"C", "DE", false}, {"O", "Tavrell GmbH", false}, {"OU", "Roots", true}, {"CN", "Tavrell Root 2", false}},
      {{"CN", "x", false}},
  };
  // (OpenSSL does not take a VisibleString in a name.)
  const int types[] = {V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING, V_ASN1_IA5STRING,
                       V_ASN1_T61STRING,  V_ASN1_BMPSTRING,       V_ASN1_UNIVERSALSTRING};
  // The fixed seed gives the same variants on each run of the same build, so a round named in a
  // failure can be run again.
  std::mt19937 random(20240611);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (const std::vector<Word>& words : names) {
    std::vector<Attribute> original;
    for (const Word& w : words) original.push_back({w.type, V_ASN1_UTF8STRING, w.text, w.joinsPrevious});
    X509NameOwned base = makeName(original);
    std::optional<std::string> baseKey = keyOf(base.get());
    ASSERT_TRUE(baseKey);
    for (int round = 0; round < 300; ++round) {
      std::vector<Attribute> variant;
      for (const Word& w : words) {
        std::string text = pick(3) == 0 ? " " : "";
        for (char c : w.text) {
          // A blank in the word becomes one to three spaces or, one time in four, as many tabs;
          // the canonical form folds either back to a single space.
          if (c == ' ') text.append(1 + pick(3), pick(4) == 0 ? '\t' : ' ');
          else text.push_back(pick(2) == 0 ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c)));
        }
        if (pick(3) == 0) text += "  ";
        int type = types[pick(std::size(types))];
        // PrintableString's character set has no tab, so such a text goes out as UTF8String.
        if (type == V_ASN1_PRINTABLESTRING && text.find('\t') != std::string::npos) type = V_ASN1_UTF8STRING;
        std::string bytes = type == V_ASN1_BMPSTRING ? bmp(text) : type == V_ASN1_UNIVERSALSTRING ? universal(text) : text;
        variant.push_back({w.type, type, bytes, w.joinsPrevious});
      }
      // Entries that share an RDN trade places now and then.
      for (size_t i = 1; i < variant.size(); ++i) {
        // joinsPrevious stays where it is, since it belongs to the position: O with OU joined
        // becomes OU with O joined, still one RDN. Swapped along, it would tie OU to the attribute
        // before the pair and give O an RDN of its own.
        if (variant[i].joinsPrevious && pick(2) == 0) {
          std::swap(variant[i - 1].type, variant[i].type);
          std::swap(variant[i - 1].stringType, variant[i].stringType);
          std::swap(variant[i - 1].value, variant[i].value);
        }
      }
      X509NameOwned other = makeName(variant);
      ASSERT_EQ(X509_NAME_cmp(base.get(), other.get()), 0) << "round " << round;
      EXPECT_EQ(keyOf(other.get()), baseKey) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace trust
