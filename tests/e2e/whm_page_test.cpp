// The WHM plugin page as WHM runs it: the program's CGI entry with the
// environment WHM gives and the body on standard input, against the
// whmapi1 and platform stand-ins. The whole way from not connected to
// connected and back, every refusal changing nothing, outside texts shown
// as text, and no secret in anything shown (the fixture's scan).
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "testing/child.hpp"
#include "testing/openssl_config.hpp"
#include "testing/paths.hpp"
#include "testing/program_test.hpp"

namespace {

using testing_support::ChildResult;
using testing_support::FakePlatform;

// Characters a form must encode, so that the key's way through the form is
// tested too.
const std::string kPageKey = "tvr-page-key-F0RM&=+%/ <k>";
// The plus sign, slash, equals sign and space are characters that encoding may change. Its tail
// "lenge-PAGE" is also given to the fixture by itself, as a piece to look for.
const std::string kPageChallenge = "chal+/= lenge-PAGE";
const std::string kPageHost = "server.example.test";
const std::string kToken = "/cpsess0123456789";

// Percent-encodes a form value byte by byte: letters, digits, '-', '_' and '.' stay, the rest
// becomes "%XX". A space becomes "%20", not '+', and a '+' becomes "%2B", so the two cannot be
// confused on the way back.
std::string formEncoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because std::isalnum is undefined for negative values, and a
  // negative byte would also give a negative index into `hex`.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: '/' is 0x2F, so c >> 4 is 2 and c & 15 is 15, which gives "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One CGI response taken apart by parse(). A status of 0 means that no end of the headers was
// found.
struct Answer {
  int status = 0;
  // Keyed by the exact spelling of the name; if a header came twice, the later value would replace
  // the earlier one.
  std::map<std::string, std::string> headers;
  std::string body;
};

class WhmPage : public testing_support::ProgramTest {
 protected:
  // The base is built before `host_` exists, so the constant is passed here and not the member.
  WhmPage() : ProgramTest({kPageKey, kPageChallenge, kPageHost, {"F0RM", "lenge-PAGE"}}) {}

  // One request through the CGI entry: `env` changes WHM's usual
  // environment for a POST from the page itself ("NAME=" removes NAME).
  ChildResult cgi(const std::string& method, const std::string& query, const std::string& body,
                  std::vector<std::string> env, const std::string& baseUrl) {
    // Describes a valid request from the page itself: Host and Origin agree and the length is the
    // body's real size. A test therefore spoils one thing at a time by passing a change in `env`.
    std::vector<std::string> cgi = {"REQUEST_METHOD=" + method,
                                    "QUERY_STRING=" + query,
                                    "CONTENT_TYPE=application/x-www-form-urlencoded",
                                    "CONTENT_LENGTH=" + std::to_string(body.size()),
                                    "HTTP_HOST=" + kPageHost + ":2087",
                                    "HTTP_ORIGIN=https://" + kPageHost + ":2087",
                                    "HTTPS=on",
                                    "SERVER_PORT=2087",
                                    "cp_security_token=" + kToken,
                                    "REMOTE_USER=root"};
    // Changes go after the usual values, so a name may stand in the list twice; the tests count on
    // the later entry winning.
    for (std::string& change : env) cgi.push_back(std::move(change));
    // `host_` is read at each call, so a test may set it before its request. It does not alter
    // HTTP_HOST or HTTP_ORIGIN above, which keep naming kPageHost.
    std::vector<std::string> all = testing_support::ProgramEnv(*whm_, host_);
    all.insert(all.end(), cgi.begin(), cgi.end());
    return shown(testing_support::RunChild({testing_support::BinaryPath(), "whm-cgi", "--base-api-url", baseUrl}, all,
                                           body));
  }

  // The same, answered and ended as every request is: exit status 0.
  Answer request(const std::string& method, const std::string& query, const std::string& body,
                 std::vector<std::string> env = {}, const std::string& baseUrl = "https://127.0.0.1:9/api/v1/") {
    ChildResult r = cgi(method, query, body, std::move(env), baseUrl);
    // A refusal also ends with exit status 0, since its outcome is in the Status header. A run
    // that is to end by a signal must call cgi() and parse() itself.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return parse(r);
  }

  // Splits the output at the first empty line into headers and body, then checks the headers that
  // all pages must carry, refusals included.
  static Answer parse(const ChildResult& r) {
    Answer answer;
    size_t end = r.out.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos) << r.out;
    // Without headers the lookups below would throw, so the failed expectation above is left to
    // tell the story, with the output beside it.
    if (end == std::string::npos) return answer;
    size_t start = 0;
    while (start < end) {
      // `end` is where the last header's own line break starts, so this search finds one for each
      // header. After the last header `start` is end + 2 and the loop stops.
      size_t line = r.out.find("\r\n", start);
      std::string header = r.out.substr(start, line - start);
      size_t colon = header.find(": ");
      answer.headers[header.substr(0, colon)] = header.substr(colon + 2);
      start = line + 2;
    }
    // std::stoi takes the leading digits and ignores words after them. With no Status header it
    // throws, which fails the test.
    answer.status = std::stoi(answer.headers["Status"]);
    answer.body = r.out.substr(end + 4);
    expectSafeHeaders(answer);
    return answer;
  }

  // Puts the session token first, as the page's hidden field would send it:
  // "cp_security_token=%2Fcpsess0123456789&" and then `fields`, which the caller must have encoded
  // already.
  std::string post(const std::string& fields) { return "cp_security_token=" + formEncoded(kToken) + "&" + fields; }

  static void expectSafeHeaders(const Answer& answer) {
    // at() throws for a missing header, so absence fails the test just as a wrong value does.
    const std::string& policy = answer.headers.at("Content-Security-Policy");
    for (const char* part : {"default-src 'none'", "form-action 'self'", "frame-ancestors 'self'", "base-uri 'none'",
                             "script-src 'sha256-", "style-src 'sha256-"}) {
      EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
    // Rules out 'unsafe-inline' and 'unsafe-eval' in any directive, since either would loosen what
    // the hashes allow.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    EXPECT_EQ(answer.headers.at("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.headers.at("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.headers.at("Cache-Control"), "no-store");
    EXPECT_EQ(answer.headers.at("Referrer-Policy"), "same-origin");
  }

  // A plain substring search over the HTML: attribute order, quoting and escaping must match the
  // page exactly.
  static bool has(const Answer& answer, const std::string& text) {
    return answer.body.find(text) != std::string::npos;
  }

  // The host name handed to the program's environment, apart from the one in the request's
  // headers.
  std::string host_ = kPageHost;
};

TEST_F(WhmPage, ConnectsShowsTheTokenAndDisconnectsWithTheCommandLinesWords) {
  FakePlatform platform(kPageKey, platformOptions());

  Answer home = request("GET", "", "");
  EXPECT_EQ(home.status, 200);
  EXPECT_TRUE(has(home, "<span id=\"host\">server.example.test</span>"));
  EXPECT_TRUE(has(home, "<p id=\"state\" class=\"not-connected\">Not connected</p>"));
  EXPECT_TRUE(has(home, "<form id=\"connect-form\" method=\"post\" action=\"/cpsess0123456789/cgi/tavrell/index.cgi\">"));
  EXPECT_TRUE(has(home, "<input type=\"hidden\" name=\"cp_security_token\" value=\"/cpsess0123456789\">"));
  EXPECT_FALSE(has(home, "disconnect-link"));

  Answer connected = request("POST", "", post("action=connect&api_key=" + formEncoded(" " + kPageKey + "\n") +
                                              "&server_guid="), {}, platform.baseUrl());
  EXPECT_EQ(connected.status, 200);
  EXPECT_TRUE(has(connected, "<section id=\"result\" class=\"ok\""));
  EXPECT_TRUE(has(connected, "<p id=\"result-text\">Server &apos;server.example.test&apos; successfully added to the "
                             "tavrell.</p>"));
  // An ASSERT, because the steps below make no sense without the token.
  ASSERT_EQ(whm_->tokens().size(), 1u);
  EXPECT_EQ(whm_->acls("Tavrell"), (std::vector<std::string>{"list-accts", "create-user"}));

  // No platform is named here, so the state shown must come from WHM's token alone.
  Answer status = request("GET", "", "");
  EXPECT_TRUE(has(status, "<p id=\"state\" class=\"connected\">Connected</p>"));
  EXPECT_TRUE(has(status, "<dt>Rights</dt><dd>list-accts, create-user</dd>"));
  EXPECT_TRUE(has(status, "<dt>Expires</dt><dd>never</dd>"));
  EXPECT_TRUE(has(status, "id=\"disconnect-link\""));
  EXPECT_FALSE(has(status, "connect-form"));

  // A second connection must fail on the existing token and leave it in place, neither replaced
  // nor doubled.
  Answer again = request("POST", "", post("action=connect&api_key=" + formEncoded(kPageKey)), {}, platform.baseUrl());
  EXPECT_TRUE(has(again, "<section id=\"result\" class=\"fail\""));
  EXPECT_TRUE(has(again, "already exists on this server")) << again.body;
  EXPECT_EQ(whm_->tokens().size(), 1u);

  // Opening the confirmation view must not revoke anything; that takes the POST that follows.
  Answer confirm = request("GET", "view=disconnect", "");
  EXPECT_TRUE(has(confirm, "<form id=\"disconnect-form\" method=\"post\""));
  EXPECT_EQ(whm_->tokens().size(), 1u);

  Answer disconnected = request("POST", "", post("action=disconnect"));
  EXPECT_TRUE(has(disconnected, "<h1 id=\"result-heading\">Disconnected</h1>"));
  EXPECT_TRUE(has(disconnected, "Remove the server on the Tavrell platform too."));
  EXPECT_TRUE(whm_->tokens().empty());

  // Disconnecting twice is no failure: the second run finds no token and says so under another
  // heading.
  Answer nothing = request("POST", "", post("action=disconnect"));
  EXPECT_TRUE(has(nothing, "<h1 id=\"result-heading\">Nothing to disconnect</h1>"));
  EXPECT_TRUE(has(nothing, "nothing to revoke."));
}

TEST_F(WhmPage, ARefusedChallengeShowsTheGuidanceAndThePlatformsWords) {
  std::string body =
      R"({"type":"validation-error","errors":[{"path":"address","type":"depthZeroSelfSignedCert","message":"<b>self signed</b>"}]})";
  FakePlatform platform(kPageKey, platformOptions({"--refuse-challenge", dir_.write("refusal.json", body)}));
  Answer refused = request("POST", "", post("action=connect&api_key=" + formEncoded(kPageKey) + "&allow_unsecure=0"),
                           {}, platform.baseUrl());
  EXPECT_TRUE(has(refused, "<h1 id=\"result-heading\">Not connected</h1>"));
  EXPECT_TRUE(has(refused, "<pre id=\"guidance\">This cPanel server has a self-signed certificate configured.\n"));
  EXPECT_TRUE(has(refused, "&lt;b&gt;self signed&lt;/b&gt;"));
  // The literal is split before "Allow" because a hex escape takes in all hex digits that follow
  // it: 'A' would join \x9C and make a value too large for a char.
  EXPECT_TRUE(has(refused, "--allow-unsecure-connection is the \xE2\x80\x9C" "Allow an unsecure connection\xE2\x80\x9D box"));
  EXPECT_FALSE(has(refused, "<b>self signed"));
  // A refused connection must leave no token behind.
  EXPECT_TRUE(whm_->tokens().empty());
}

TEST_F(WhmPage, RefusalsChangeNothing) {
  // The token is there to be lost: if a refused disconnect were carried out after all, the count
  // below would drop to 0.
  leaveToken("Tavrell", {"list-accts"});
  // A form that would succeed as it stands, so a case that uses it is refused for its one change.
  const std::string disconnect = post("action=disconnect");
  struct Case {
    const char* name;
    std::string method;
    std::string query;
    std::string body;
    std::vector<std::string> env;
    int status;
    std::string reason;
  };
  // The sizes follow from `disconnect`, which is 55 bytes. With "&pad=" and 65536 letters the
  // large body is 65596 bytes, 60 over 64 KiB, and its CONTENT_LENGTH is true. In the short case
  // 999 is announced and 55 bytes arrive.
  const Case cases[] = {
      {"another site's form", "POST", "", disconnect, {"HTTP_ORIGIN=https://evil.example"}, 403, "Origin or Referer"},
      {"an origin hidden as null", "POST", "", disconnect, {"HTTP_ORIGIN=null"}, 403, "Origin or Referer"},
      {"neither origin nor referer", "POST", "", disconnect, {"HTTP_ORIGIN="}, 403, "Origin or Referer"},
      {"no session token in the form", "POST", "", "action=disconnect", {}, 403, "security token"},
      {"another session's token", "POST", "", "cp_security_token=%2Fcpsess9999999999&action=disconnect", {}, 403,
       "security token"},
      {"a change in a GET", "GET", "action=disconnect", "", {}, 405, "never by opening an address"},
      {"a user without the all privilege", "POST", "", disconnect, {"REMOTE_USER=reseller"}, 403,
       "\xE2\x80\x9Creseller\xE2\x80\x9D may not use this page"},
      {"no WHM user", "GET", "", "", {"REMOTE_USER="}, 403, "A request without a WHM user"},
      {"no WHM session", "POST", "", disconnect, {"cp_security_token="}, 403, "did not come through a WHM session"},
      {"a form of another type", "POST", "", disconnect, {"CONTENT_TYPE=multipart/form-data; boundary=x"}, 400,
       "not a form"},
      {"a body over 64 KiB", "POST", "", disconnect + "&pad=" + std::string(64 * 1024, 'p'), {}, 400,
       "larger than 64 KiB"},
      {"a malformed form", "POST", "", disconnect + "&x=%zz", {}, 400, "not properly encoded"},
      {"a body shorter than its length", "POST", "", disconnect, {"CONTENT_LENGTH=999"}, 400, "shorter"},
      {"an unknown view", "GET", "view=nothing", "", {}, 404, "no view of that name"},
      {"another method", "PUT", "", disconnect, {}, 405, "GET and POST requests only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = request(c.method, c.query, c.body, c.env);
    EXPECT_EQ(answer.status, c.status);
    // The status alone would not do, since several cases share 403 or 400; the words show that the
    // intended check refused.
    EXPECT_TRUE(has(answer, c.reason)) << answer.body;
    EXPECT_TRUE(has(answer, "<p id=\"reason\">"));
    EXPECT_EQ(whm_->tokens().size(), 1u);
  }
  // The count cannot show a revocation that was tried and failed, so the functions called are
  // looked at too.
  for (const std::string& function : whm_->functions()) EXPECT_NE(function, "api_token_revoke");
}

// An interrupt while the token lives takes it back, as on the command line:
// the page says so, then the program ends by the signal.
TEST_F(WhmPage, AnInterruptedConnectTakesItsTokenBackAndSaysSo) {
  FakePlatform platform(kPageKey, platformOptions());
  // Signal 15 is SIGTERM, tied here to the token's creation. cgi() is called directly because
  // request() expects exit status 0.
  ChildResult r = cgi("POST", "", post("action=connect&api_key=" + formEncoded(kPageKey)),
                      {"FAKE_WHM_SIGNAL=api_token_create:15"}, platform.baseUrl());
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  // The page must be complete although the program died by the signal, so the answer has to be
  // written before the signal takes effect.
  Answer answer = parse(r);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(has(answer, "<h1 id=\"result-heading\">Interrupted</h1>"));
  EXPECT_TRUE(has(answer, "interrupted by SIGTERM")) << answer.body;
  EXPECT_TRUE(whm_->tokens().empty());
}

// "'sha256-<base64>'" of `text`, as a policy names an inline source.
std::string policySource(const std::string& text) {
  // Room for any digest OpenSSL makes; SHA-256 fills 32 bytes and `length` says so.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns 32 bytes into 44 characters, and EVP_EncodeBlock adds a NUL, so 45 of the 64
  // bytes are used. Its return value leaves the NUL out.
  unsigned char encoded[64];
  int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(written)) + "'";
}

// Returns what stands between the first `open` and the next `close`, or nothing if `open` is
// missing. If `close` is missing, the length runs past the end and substr gives the rest of the
// text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  size_t start = text.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  return text.substr(start, text.find(close, start) - start);
}

// The policy allows the page's own style and script by their hashes, so a
// browser runs exactly those; the hashes are made without reading an
// OpenSSL configuration, as everything in the program is.
TEST_F(WhmPage, ThePolicyNamesThePagesOwnStyleAndScript) {
  std::string config = testing_support::WriteCripplingOpenSslConfig(dir_);
  // The setting goes to the child process only; the hashes expected below are made in this
  // process, without that configuration.
  Answer home = request("GET", "", "", {"OPENSSL_CONF=" + config});
  ASSERT_EQ(home.status, 200);
  const std::string& policy = home.headers.at("Content-Security-Policy");
  // A browser hashes the exact bytes between the tags, line breaks included, so nothing is
  // trimmed. The closing ';' in the search proves that the hash is the directive's sole source.
  EXPECT_NE(policy.find("style-src " + policySource(between(home.body, "<style>", "</style>")) + ";"),
            std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src " + policySource(between(home.body, "<script>", "</script>")) + ";"),
            std::string::npos) << policy;
}

TEST_F(WhmPage, OutsideTextsShowAsText) {
  // Must be set before the request, which copies it into the program's environment.
  host_ = "<script>alert(1)</script>.example";
  Answer home = request("GET", "", "");
  EXPECT_TRUE(has(home, "<span id=\"host\">&lt;script&gt;alert(1)&lt;/script&gt;.example</span>"));
  EXPECT_EQ(home.body.find("<script>alert"), std::string::npos);
  // Only the page's own script, whose hash the policy names.
  size_t scripts = 0;
  // Counts opening tags with or without attributes; "</script" does not match because of its
  // slash.
  for (size_t at = home.body.find("<script"); at != std::string::npos; at = home.body.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
}

TEST_F(WhmPage, TheChecksAreATable) {
  FakePlatform platform(kPageKey, platformOptions());
  Answer checks = request("GET", "view=check", "", {}, platform.baseUrl());
  EXPECT_EQ(checks.status, 200);
  for (const char* name : {"root", "whmapi1", "key", "authorities", "platform", "whm-certificate", "token"}) {
    EXPECT_NE(checks.body.find("<td>" + std::string(name) + "</td>"), std::string::npos) << name;
  }
  EXPECT_TRUE(has(checks, "<tr class=\"ok\"><td>ok</td><td>whmapi1</td>"));
  // Checking must not create a token, or at least must not leave one.
  EXPECT_TRUE(whm_->tokens().empty());
}

}  // namespace
