// Guidance for the platform's validation errors: the exact lines per code,
// the gate that keeps everything else silent, and parameter reading.
#include "commands/validation_errors.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "json/scanner.hpp"
#include "support/error.hpp"
#include "support/fd.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "tavrell/apiclient/redaction.hpp"
#include "testing/build_settings.hpp"
#include "testing/captured_output.hpp"

namespace commands {
namespace {

// The guide addresses below are built from this one, so it has to be defined first: objects in one
// file are initialised in the order they are written.
const std::string kDocs = "https://" + std::string(testing_support::build::kDocsHost);
const std::string kSslGuide = kDocs + "/whm/service-configuration/manage-service-ssl-certificates/";
const std::string kFirewallGuide =
    kDocs + "/knowledge-base/general-systems-administration/how-to-configure-your-firewall-for-cpanel-services/";

const std::string kUrlLine =
    "We can not work with provided server address. Usually, this happened when providing \"http\" instead of "
    "\"https\" in the address or mistyping in URL, like missing top-level domain (.com, .org etc).\n";
const std::string kApiKeyLine =
    "This cPanel server refuse to authorize the Tavrell with provided cPanel API key. Please add the server to "
    "Server Inventory again.\n";
// The firewall advice when no usable addresses came with the error. With addresses the wording
// changes as well, from "make the specified port accessible" to "allow the specified port
// accessible from", so the two forms are not one text with an optional tail.
const std::string kFirewallPlain =
    "Please check your firewall settings and make the specified port accessible. See " + kFirewallGuide + "\n";
// Stands between the first line and the advice in all four certificate blocks.
const std::string kCertRisk =
    "It is not secure to use such a cPanel configuration and connect it to Tavrell.\n"
    "You can force the server to connect to Tavrell by specifying the `--allow-unsecure-connection` flag. But in "
    "this case, due to various security issues, access to the server may be compromised, the server may be "
    "vulnerable, and data on the server may be lost or stolen.\n";
// Advice for a certificate that is self-signed or has an untrusted CA in its chain, where
// suggesting a self-signed one would not help. The expired and mismatched cases get the next text,
// which does offer it.
const std::string kCaOnly =
    "We recommend setting up a CA-signed certificate, such as Let's Encrypt, to protect your cPanel from potential "
    "security issues. See " + kSslGuide + "\n";
const std::string kCaOrSelfSigned =
    "We recommend setting up a CA-signed certificate, such as Let's Encrypt, or at least a self-signed certificate, "
    "to protect your cPanel from potential security issues. See " + kSslGuide + "\n";

// Builds the error as the client would for a refused call. The status defaults to 400 because the
// guidance stays silent for the other statuses tried here, so a test that expects text can leave
// it out.
support::Error refusal(const std::string& body, int status = 400) {
  return apiclient::MakeHTTPError(body, status, "POST", "https://127.0.0.1/api/v1/si/servers/challenge");
}

// Runs the printer against a captured writer and returns all it wrote. An empty result means that
// nothing was written, which the gate cases rely on.
std::string guidance(const support::Error& err) {
  testing_support::CapturedOutput out;
  printValidationErrorsHelp(out.writer(), err);
  return out.text();
}

// A validation-error body with the given entries (JSON objects).
std::string body(const std::string& entries) {
  // The entries are pasted in as they are, so the caller supplies the commas between them, and an
  // empty argument gives an empty errors list.
  return R"({"type":"validation-error","errors":[)" + entries + "]}";
}

// The extra members are pasted right after the message, so they must start with their own comma,
// as in ,"params":null. The fixed message "platform says" is in none of the expected texts: a
// known code brings its own wording, and showing the message instead would fail the comparison.
std::string addressEntry(const std::string& type, const std::string& extra = "") {
  return R"({"path":"address","category":"c","type":")" + type + R"(","message":"platform says")" + extra + "}";
}

// What body holds depends on the test: a whole response body, one entry, or only the extra members
// of an entry. Each loop wraps it to match, so a case cannot be moved between tables unchanged.
struct Case {
  const char* name;
  std::string body;
  std::string want;
};

TEST(PrintValidationErrorsHelp, WritesTheBlockOfEachCode) {
  const Case cases[] = {
      {"url", body(addressEntry("url")), kUrlLine},
      {"isUrl", body(addressEntry("isUrl")), kUrlLine},
      {"httpsRequired", body(addressEntry("httpsRequired")),
       "Provided cPanel server address should be protected by valid SSL certificate.\n"},
      {"apiKey", body(addressEntry("apiKey")), kApiKeyLine},
      {"forbidden", body(addressEntry("forbidden")), kApiKeyLine},
      {"newServer", body(addressEntry("newServer")), "This server is already connected.\n"},
      {"timeout has the typographic apostrophe", body(addressEntry("timeout")),
       "Unfortunately, we can\xE2\x80\x99t reach your server because it is not available.\n" + kFirewallPlain},
      {"connection", body(addressEntry("connection")),
       "Unfortunately, we cannot reach your server because it is not available.\n" + kFirewallPlain},
      {"connectionRefused", body(addressEntry("connectionRefused")),
       "Unfortunately, we cannot reach your server because the network connection was refused.\n"},
      {"publicIP", body(addressEntry("publicIP")),
       "Unfortunately, we cannot reach your server because it is not available. Please make sure you have public "
       "IP assigned to this domain.\n"},
      {"isPublicIp", body(addressEntry("isPublicIp")),
       "Unfortunately, we cannot reach your server because it is not available. Server address' host is an IP "
       "address that is not a public one.\n"},
      {"domainName", body(addressEntry("domainName")),
       "Unfortunately, we cannot reach your server because it is not available. Server address domain name cannot "
       "be resolved by Tavrell.\n"},
      {"certHasExpired", body(addressEntry("certHasExpired")),
       "This cPanel server certificate has expired.\n" + kCertRisk + kCaOrSelfSigned},
      {"errTlsCertAltnameInvalid", body(addressEntry("errTlsCertAltnameInvalid")),
       "The server's hostname or IP address does not match the certificate's altnames.\n" + kCertRisk +
           kCaOrSelfSigned},
      {"selfSignedCertInChain", body(addressEntry("selfSignedCertInChain")),
       "This cPanel server certificate's CA is not trusted by Tavrell.\n" + kCertRisk + kCaOnly},
      {"depthZeroSelfSignedCert", body(addressEntry("depthZeroSelfSignedCert")),
       "This cPanel server has a self-signed certificate configured.\n" + kCertRisk + kCaOnly},
      {"unknown code shows the trimmed message, not the code",
       body(R"({"path":"address","type":"weird","message":" \u00a0Bad thing\n"})"),
       "We cannot add this server. Please contact support. Unknown error: Bad thing.\n"},
      {"empty code", body(R"({"path":"address","type":"","message":"empty code"})"),
       "We cannot add this server. Please contact support. Unknown error: empty code.\n"},
      {"code in other letter case is unknown", body(R"({"path":"address","type":"URL","message":"m"})"),
       "We cannot add this server. Please contact support. Unknown error: m.\n"},
      {"blank message", body(R"({"path":"address","type":"x","message":" \t\u3000 "})"),
       "We cannot add this server. Please contact support. Unknown error: <unknown>.\n"},
      {"message inserted as plain text", body(R"({"path":"address","type":"x","message":"100%s %d\nnext"})"),
       "We cannot add this server. Please contact support. Unknown error: 100%s %d\nnext.\n"},
  };
  // The expectation does not stop the loop, so one run reports each code whose text has changed.
  for (const Case& c : cases) EXPECT_EQ(guidance(refusal(c.body)), c.want) << c.name;
}

// Only text and whole numbers count as addresses. A list, a boolean, null, blank text or a
// parameter with another name falls back to the plain advice, so the reader gets neither raw JSON
// nor a sentence without an end.
TEST(PrintValidationErrorsHelp, FirewallAdviceNamesPublicIps) {
  const std::string withIps = "Please check your firewall settings and allow the specified port accessible from ";
  const Case cases[] = {
      {"trimmed text", R"(,"params":{"publicIps":"  203.0.113.5, 198.51.100.7\u00a0\n"})",
       withIps + "203.0.113.5, 198.51.100.7. See " + kFirewallGuide + "\n"},
      {"text with a percent sign", R"(,"params":{"publicIps":"10%s"})",
       withIps + "10%s. See " + kFirewallGuide + "\n"},
      {"whole number", R"(,"params":{"publicIps":42})", withIps + "42. See " + kFirewallGuide + "\n"},
      {"blank text", R"(,"params":{"publicIps":"   "})", kFirewallPlain},
      {"list", R"(,"params":{"publicIps":["203.0.113.5"]})", kFirewallPlain},
      {"boolean", R"(,"params":{"publicIps":true})", kFirewallPlain},
      {"null", R"(,"params":{"publicIps":null})", kFirewallPlain},
      {"other name only", R"(,"params":{"publicIP":"203.0.113.5"})", kFirewallPlain},
      {"params null", R"(,"params":null)", kFirewallPlain},
      {"params absent", "", kFirewallPlain},
  };
  for (const Case& c : cases) {
    // The first line belongs to the code and stays the same in each case; only the advice after it
    // depends on the parameters.
    EXPECT_EQ(guidance(refusal(body(addressEntry("connection", c.body)))),
              "Unfortunately, we cannot reach your server because it is not available.\n" + c.want)
        << c.name;
  }
}

// The guidance shows what decoding the body gives. A refusal whose fields
// still hold a secret in an encoding (built here without the client's
// redaction of the raw body) shows it redacted all the same, in the message
// and in a parameter, a number included.
TEST(PrintValidationErrorsHelp, RedactsTheSecretsOfTheCallAsDecoded) {
  // The error shares ownership of these, so the printer can still redact after the body has been
  // decoded.
  auto secrets = std::make_shared<apiclient::Redactor>();
  secrets->add(secret::String("k+y"));
  // Digits only, so that it can also turn up as a JSON number, which has no quotes and is turned
  // into text before it is shown.
  secrets->add(secret::String("20301"));
  const std::string R(secret::kRedacted);
  const Case cases[] = {
      {"an escaped secret in the message", R"({"path":"address","type":"echo","message":"sent k\u002By"})",
       "We cannot add this server. Please contact support. Unknown error: sent " + R + ".\n"},
      {"an escaped secret in a parameter", addressEntry("timeout", R"(,"params":{"publicIps":"1.2.3.4 \u006b+y"})"),
       "Unfortunately, we can\u2019t reach your server because it is not available.\n"
       "Please check your firewall settings and allow the specified port accessible from 1.2.3.4 " + R + ". See " +
           kFirewallGuide + "\n"},
      {"a secret as a number", addressEntry("timeout", R"(,"params":{"publicIps":20301})"),
       "Unfortunately, we can\u2019t reach your server because it is not available.\n"
       "Please check your firewall settings and allow the specified port accessible from " + R + ". See " +
           kFirewallGuide + "\n"},
  };
  // Each body here is a single entry, so it is wrapped before the error is made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Error err = apiclient::MakeHTTPError(body(c.body), 400, "POST", "https://h/", false, secrets);
    EXPECT_EQ(guidance(err), c.want);
  }
}

// The gate needs an HTTP error in the chain with status 400, and a body that is exactly one JSON
// object of type "validation-error" with a non-empty errors list. The body is judged as a whole:
// one field of the wrong kind silences the well-formed entries beside it too. Past the gate, an
// entry still prints only if its path is exactly "address".
TEST(PrintValidationErrorsHelp, WritesNothingUnlessTheGateOpens) {
  // With status 400 this body prints "This server is already connected.", so silence in a case
  // that uses it comes from the one thing that case changes.
  const std::string good = body(addressEntry("newServer"));
  // Holds a finished error instead of a body, because some cases vary the status or have no HTTP
  // error at all.
  struct GateCase {
    const char* name;
    support::Error err;
  };
  // The nesting cases count from the outside: the body, the errors list, the entry and params are
  // four levels. With kMaxNesting - 3 brackets inside them the depth is kMaxNesting + 1, one too
  // many. The NUL byte is added as a std::string because a plain literal would end at it and lose
  // the x. The member "Category" is matched to the field category despite its capital, so its
  // boolean spoils the body.
  const GateCase cases[] = {
      {"ok error", support::Error()},
      {"no HTTP error in the chain", support::Error::Wrap("challenge: ", support::Error::New("connection refused"))},
      {"status 422", refusal(good, 422)},
      {"status 500", refusal(good, 500)},
      {"status 200", refusal(good, 200)},
      {"not JSON", refusal("Bad Request")},
      {"empty body", refusal("")},
      {"trailing data", refusal(good + " {}")},
      {"trailing text", refusal(good + "x")},
      {"a NUL byte, then trailing text", refusal(good + std::string(1, '\0') + "x")},
      {"body is a list", refusal("[" + good + "]")},
      {"body is null", refusal("null")},
      {"other type", refusal(R"({"type":"error","errors":[)" + addressEntry("newServer") + "]}")},
      {"type in other letter case", refusal(R"({"type":"Validation-Error","errors":[)" + addressEntry("newServer") + "]}")},
      {"type absent", refusal(R"({"errors":[)" + addressEntry("newServer") + "]}")},
      {"errors empty", refusal(body(""))},
      {"errors null", refusal(R"({"type":"validation-error","errors":null})")},
      {"errors absent", refusal(R"({"type":"validation-error"})")},
      {"errors is an object", refusal(R"({"type":"validation-error","errors":{}})")},
      {"type is a number", refusal(R"({"type":1,"errors":[)" + addressEntry("newServer") + "]}")},
      {"one entry's message is a number",
       refusal(body(addressEntry("newServer") + R"(,{"path":"address","type":"url","message":5})"))},
      {"one entry's path is a list", refusal(body(addressEntry("newServer") + R"(,{"path":["address"]})"))},
      {"one entry's params is a list", refusal(body(addressEntry("newServer", R"(,"params":[1])")))},
      {"one entry's category is a boolean", refusal(body(addressEntry("newServer", R"(,"Category":false)")))},
      {"an entry is a text", refusal(body(addressEntry("newServer") + R"(,"address")"))},
      {"byte order mark", refusal("\xEF\xBB\xBF" + good)},
      {"nesting beyond any real answer",
       refusal(body(addressEntry("newServer", R"(,"params":{"deep":)" + std::string(200000, '[') +
                                                   std::string(200000, ']') + "}")))},
      {"one level beyond the nesting cap",
       refusal(body(addressEntry("newServer", R"(,"params":{"deep":)" + std::string(json::kMaxNesting - 3, '[') +
                                                   std::string(json::kMaxNesting - 3, ']') + "}")))},
      {"number out of any range", refusal(body(addressEntry("newServer", R"(,"params":{"n":1e400})")))},
      {"only other paths", refusal(body(R"({"path":"serverGuid","type":"url"},{"path":"Address","type":"url"})"))},
  };
  // Silence means no output at all, not even an empty line.
  for (const GateCase& c : cases) EXPECT_EQ(guidance(c.err), "") << c.name;
}

// Letter case is ignored in member names but not in their values: "TYPE" is accepted as a name,
// while "Validation-Error" as the type keeps the gate shut.
TEST(PrintValidationErrorsHelp, DecodesLooselyWhereTheFormatAllows) {
  // With kMaxNesting - 4 brackets inside the four outer levels the depth is exactly kMaxNesting,
  // which is still accepted; the member after them shows that decoding goes on once the brackets
  // close. In the text case the escaped quote must not end the string, or the brace behind it
  // would be read as structure. A null entry is skipped, unlike an entry that is a text, which
  // spoils the whole body.
  const Case cases[] = {
      {"members in other letter case", R"({"TYPE":"validation-error","Errors":[{"Path":"address","tYpE":"newServer"}]})",
       "This server is already connected.\n"},
      {"unknown members of any kind ignored",
       R"({"type":"validation-error","extra":[1,{}],"errors":[{"path":"address","type":"newServer","x":7}]})",
       "This server is already connected.\n"},
      {"null members leave fields empty",
       R"({"type":"validation-error","errors":[{"path":"address","type":null,"message":null,"params":null}]})",
       "We cannot add this server. Please contact support. Unknown error: <unknown>.\n"},
      {"null entry is passed over", body("null," + addressEntry("newServer")), "This server is already connected.\n"},
      {"moderate nesting in params",
       body(addressEntry("newServer", R"(,"params":{"deep":)" + std::string(500, '[') + std::string(500, ']') + "}")),
       "This server is already connected.\n"},
      {"nesting at the cap, more parameters after it",
       body(addressEntry("newServer", R"(,"params":{"deep":)" + std::string(json::kMaxNesting - 4, '[') +
                                          std::string(json::kMaxNesting - 4, ']') + R"(,"publicIps":"x"})")),
       "This server is already connected.\n"},
      {"brackets inside texts do not count",
       body(addressEntry("newServer", R"(,"params":{"t":")" + std::string(20000, '[') + R"(\"{"})")),
       "This server is already connected.\n"},
      {"white space around the value", " \n\t" + body(addressEntry("newServer")) + "\r\n ",
       "This server is already connected.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(guidance(refusal(c.body)), c.want) << c.name;
}

// The refusal is found below the wrapping message, and its blocks come out in the order of the
// entries, neither sorted nor grouped.
TEST(PrintValidationErrorsHelp, WrappedRefusalInBodyOrder) {
  // Address entries alternate with ones that must stay silent. The path "address " with its
  // trailing space is one of these: paths are compared without trimming, though messages and
  // addresses are trimmed for display.
  std::string entries = R"({"path":"serverGuid","type":"url"},)" + addressEntry("newServer") +
                        R"(,{"path":"address ","type":"url"},)" + addressEntry("connectionRefused") +
                        R"(,{"path":"product","type":"timeout"},)" + addressEntry("selfSignedCertInChain");
  support::Error err = support::Error::Wrap("request claims: ", refusal(body(entries)));
  // Three of the six entries print, and the last brings its whole certificate block.
  EXPECT_EQ(guidance(err), "This server is already connected.\n"
                           "Unfortunately, we cannot reach your server because the network connection was refused.\n"
                           "This cPanel server certificate's CA is not trusted by Tavrell.\n" +
                               kCertRisk + kCaOnly);
}

// A socket that takes each write as one message, and refuses one longer
// than its buffer: the line with a long message is lost, the others arrive.
TEST(PrintValidationErrorsHelp, ALostLineDoesNotStopTheNext) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  // Owned from here on, so both ends are closed even if the next assertion leaves the test early.
  support::Fd writeEnd(ends[0]), readEnd(ends[1]);
  // Small enough to refuse the 64 KiB message, even though Linux doubles the value it is given,
  // yet large enough for both short lines. These must fit together, since nothing is read until
  // the printer has returned.
  int buffer = 4096;
  ASSERT_EQ(setsockopt(writeEnd.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
  std::string tooLong(64 * 1024, 'x');
  // The oversized message sits in the middle, so the line before it and the one after it are both
  // checked.
  std::string entries = addressEntry("newServer") + R"(,{"path":"address","type":"x","message":")" + tooLong +
                        R"("},)" + addressEntry("httpsRequired");

  printValidationErrorsHelp(support::Writer(writeEnd.get()), refusal(body(entries)));
  // Once the writing end is closed, recv returns 0 after the last queued message. Left open, the
  // loop below would block for good.
  writeEnd.reset();

  std::vector<std::string> arrived;
  // Longer than either expected line. On this kind of socket recv drops whatever part of a message
  // does not fit, so a shorter array would cut the text.
  char message[1024];
  // One recv returns one write, so each element of arrived is one whole line and a line split over
  // two writes would show up as two.
  for (ssize_t n; (n = recv(readEnd.get(), message, sizeof message, 0)) > 0;) {
    arrived.emplace_back(message, static_cast<size_t>(n));
  }
  EXPECT_EQ(arrived, (std::vector<std::string>{
                         "This server is already connected.\n",
                         "Provided cPanel server address should be protected by valid SSL certificate.\n"}));
}

// There is nothing to compare: the test passes when both calls come back without crashing or
// throwing.
TEST(PrintValidationErrorsHelp, ReturnsWhenNothingCanBeWritten) {
  // Linux lets this device be opened for writing but fails each write as if the disk were full.
  support::Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  printValidationErrorsHelp(support::Writer(full.get()), refusal(body(addressEntry("timeout"))));
  // Left without parameters, so the direct call takes the plain form of the advice.
  ValidationError e;
  printConfigureFirewallHelp(support::Writer(full.get()), e);
}

TEST(PrintConfigureFirewallHelp, WritesOneLine) {
  ValidationError e;
  // The spaces are there on purpose. GetParam hands text back untrimmed, so the trimming seen in
  // the output is done on the way to printing.
  e.Params = std::map<std::string, nlohmann::json>{{"publicIps", " 192.0.2.1 "}};
  testing_support::CapturedOutput out;
  printConfigureFirewallHelp(out.writer(), e);
  EXPECT_EQ(out.text(), "Please check your firewall settings and allow the specified port accessible from 192.0.2.1. "
                       "See " + kFirewallGuide + "\n");
}

// Parsing does not filter by path: the serverGuid entry is kept, and it is the printer that passes
// over it.
TEST(ParseValidationErrors, KeepsEveryEntryAndItsFields) {
  apiclient::HTTPError err(body(R"({"path":"address","category":"network","type":"timeout","message":"m",)"
                                R"("params":{"publicIps":"1.2.3.4"}},{"path":"serverGuid"})"),
                           400, "POST", "u");
  std::vector<ValidationError> got = parseValidationErrors(err);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Path, "address");
  EXPECT_EQ(got[0].Category, "network");
  EXPECT_EQ(got[0].Type, "timeout");
  EXPECT_EQ(got[0].Message, "m");
  ASSERT_TRUE(got[0].Params.has_value());
  // The default differs from the stored text, so a failed lookup cannot pass for a found one.
  EXPECT_EQ(got[0].GetParam("publicIps", "-"), "1.2.3.4");
  EXPECT_EQ(got[1].Path, "serverGuid");
  // Absent params stay absent and do not become an empty map.
  EXPECT_FALSE(got[1].Params.has_value());

  // Only the status changes while the body stays valid, so the empty result shows that parsing
  // itself checks the status and callers need not.
  err.StatusCode = 401;
  EXPECT_TRUE(parseValidationErrors(err).empty());
}

// A number is returned in plain decimal digits when it is whole and fits int64_t, however it was
// written: 1e3 gives "1000" and -2.0 gives "-2". Anything else that is not text gives the default.
TEST(GetParam, ReturnsTextAndWholeNumbersElseTheDefault) {
  struct ParamCase {
    const char* name;
    std::string json;  // the value of "p", or empty for no such entry
    std::string want;
  };
  // The limits matter because the JSON library stores these numbers in different ways.
  // 9223372036854775808 is one above the int64_t maximum and is held as unsigned, while
  // 18446744073709551616 and 1e20 are held as floating point. All three must give the default and
  // not a wrapped or rounded value.
  const ParamCase cases[] = {
      {"text untrimmed", R"(" a b ")", " a b "},
      {"empty text", R"("")", ""},
      {"zero", "0", "0"},
      {"whole number", "42", "42"},
      {"negative", "-17", "-17"},
      {"largest int64", "9223372036854775807", "9223372036854775807"},
      {"smallest int64", "-9223372036854775808", "-9223372036854775808"},
      {"beyond int64", "9223372036854775808", "DEF"},
      {"beyond uint64", "18446744073709551616", "DEF"},
      {"fraction", "1.5", "DEF"},
      {"whole in exponent form", "1e3", "1000"},
      {"whole with a fraction part", "-2.0", "-2"},
      {"too large in exponent form", "1e20", "DEF"},
      {"true", "true", "DEF"},
      {"false", "false", "DEF"},
      {"null", "null", "DEF"},
      {"list", "[1]", "DEF"},
      {"object", R"({"a":"b"})", "DEF"},
      {"absent", "", "DEF"},
  };
  for (const ParamCase& c : cases) {
    ValidationError e;
    // Creates an empty map, so the "absent" case tests a missing name within existing params. The
    // entry "other" makes sure that its value is not returned in place of "p".
    e.Params.emplace();
    if (!c.json.empty()) (*e.Params)["p"] = nlohmann::json::parse(c.json);
    (*e.Params)["other"] = "x";
    EXPECT_EQ(e.GetParam("p", "DEF"), c.want) << c.name;
  }
  // Here there is no map at all, which must give the default just as a missing name does.
  ValidationError noParams;
  EXPECT_EQ(noParams.GetParam("p", "DEF"), "DEF") << "params absent";
}

}  // namespace
}  // namespace commands
