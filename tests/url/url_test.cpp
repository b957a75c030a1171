// Parsing, resolution and the text forms of URL references.
#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace url {
namespace {

// Writes out the parts for failure messages. Flags appear as 0 or 1, and the query is shown as it
// stands, without the masking that display() does.
std::string describe(const Url& u) {
  return "{scheme=" + u.scheme + " userinfo=" + u.userinfo +
         " hasUserinfo=" + std::to_string(u.hasUserinfo) + " host=" + u.host +
         " hasAuthority=" + std::to_string(u.hasAuthority) + " path=" + u.path +
         " rawPath=" + u.rawPath + " rawQuery=" + u.rawQuery.str() +
         " forceQuery=" + std::to_string(u.forceQuery) + " fragment=" + u.fragment +
         " rawFragment=" + u.rawFragment + "}";
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a Url.
Url mustParse(const std::string& text) {
  support::Result<Url> parsed = Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error().message();
  return parsed.value();
}

Url withAuthority(std::string scheme, std::string host, std::string path) {
  Url u;
  u.scheme = std::move(scheme);
  u.host = std::move(host);
  u.hasAuthority = true;
  u.path = std::move(path);
  return u;
}

TEST(UrlParse, SplitsAcceptedReferencesIntoTheirParts) {
  struct Case {
    const char* name;
    std::string text;
    Url want;
  };
  // Changes a copy and returns it, so that a case can set further fields in the middle of the
  // table.
  auto with = [](Url u, auto change) {
    change(u);
    return u;
  };
  // Only the scheme is lower-cased; the host keeps its letters. An empty query leaves rawQuery
  // empty, so forceQuery is what remembers the written "?".
  const Case cases[] = {
      {"empty text", "", Url{}},
      {"scheme is lower-cased", "HTTPS://Host.example/a",
       withAuthority("https", "Host.example", "/a")},
      {"port", "https://h:8443/", withAuthority("https", "h:8443", "/")},
      {"empty port", "https://h:/", withAuthority("https", "h:", "/")},
      {"no path", "https://h", withAuthority("https", "h", "")},
      {"ipv6 with port", "https://[::1]:2087/x", withAuthority("https", "[::1]:2087", "/x")},
      {"ipv6 zone is decoded", "http://[fe80::1%25en0]/", withAuthority("http", "[fe80::1%en0]", "/")},
      {"userinfo is decoded", "ftp://us%20er:pw@h/",
       with(withAuthority("ftp", "h", "/"), [](Url& u) {
         u.userinfo = "us er:pw";
         u.hasUserinfo = true;
       })},
      {"last @ ends userinfo", "http://a@b@h/",
       with(withAuthority("http", "h", "/"), [](Url& u) {
         // The split is at the last "@", so "a@b@h" gives the userinfo "a@b" and the host "h".
         u.userinfo = "a@b";
         u.hasUserinfo = true;
       })},
      {"query kept raw and fragment decoded", "https://h/cb?x=%zz&code=a+b#fr%20ag",
       with(withAuthority("https", "h", "/cb"), [](Url& u) {
         // The query is not decoded or checked here, so "%zz" passes, though the same escape in a
         // path is rejected.
         u.rawQuery = secret::WipedString("x=%zz&code=a+b");
         u.fragment = "fr ag";
       })},
      {"empty query is forced", "https://h/p?",
       with(withAuthority("https", "h", "/p"), [](Url& u) { u.forceQuery = true; })},
      {"path decoded, plus stays plus", "/a%20b+c",
       with(Url{}, [](Url& u) { u.path = "/a b+c"; })},
      {"encoded slash keeps the written path", "/a%2Fb",
       with(Url{}, [](Url& u) {
         // Encoding "/a/b" again would give "/a/b" and lose the escaped slash, so rawPath keeps
         // the written form. For "/a%20b+c" encoding gives the same text back and rawPath stays
         // empty.
         u.path = "/a/b";
         u.rawPath = "/a%2Fb";
       })},
      {"lower-case escape keeps the written path", "/a%3fb",
       with(Url{}, [](Url& u) {
         // Escapes are written with upper-case digits, so "/a?b" would come out as "/a%3Fb". The
         // written "%3f" survives in rawPath alone.
         u.path = "/a?b";
         u.rawPath = "/a%3fb";
       })},
      {"relative path", "a/b", with(Url{}, [](Url& u) { u.path = "a/b"; })},
      {"colon after the first segment", "./a:b", with(Url{}, [](Url& u) { u.path = "./a:b"; })},
      {"network-path reference", "//h/p", withAuthority("", "h", "/p")},
      {"empty authority", "file:///etc/hosts", withAuthority("file", "", "/etc/hosts")},
      {"rootless path after scheme", "mailto:a@b.example",
       with(Url{}, [](Url& u) {
         // Without "//" there is no authority, so the "@" belongs to the path and does not end a
         // userinfo.
         u.scheme = "mailto";
         u.path = "a@b.example";
       })},
      {"query only", "?code=1", with(Url{}, [](Url& u) { u.rawQuery = secret::WipedString("code=1"); })},
      {"host with non-ascii escape", "https://h%C3%A9/", withAuthority("https", "h\xC3\xA9", "/")},
  };
  for (const Case& c : cases) {
    support::Result<Url> got = Url::parse(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got.value(), c.want) << c.name << "\n got " << describe(got.value()) << "\nwant "
                                   << describe(c.want);
  }
}

TEST(UrlParse, RejectsMalformedReferencesNamingTextAndFault) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The wanted texts are raw strings: the message shows a line feed as a backslash and an n, so it
  // stays on one line. A bad escape is quoted with at most three characters and ends with its
  // part: "/a%4" gives "%4", and "u%@h" gives "%" because the userinfo ends at the "@". In "1a:b"
  // the digit rules out a scheme, so the colon falls into the first path segment. Code values are
  // masked even when no Url results.
  const Case cases[] = {
      {"line feed", "https://h/\n", R"(parse "https://h/\n": invalid control character in URL)"},
      {"delete byte", "https://h/\x7f", R"(parse "https://h/\x7f": invalid control character in URL)"},
      {"control byte in fragment", "/p#a\tb", R"(parse "/p#a\tb": invalid control character in URL)"},
      {"bad escape in path", "https://h/%zz", R"(parse "https://h/%zz": invalid URL escape "%zz")"},
      {"cut escape at end", "/a%4", R"(parse "/a%4": invalid URL escape "%4")"},
      {"bad escape in host", "https://h%g1/", R"(parse "https://h%g1/": invalid URL escape "%g1")"},
      {"bad escape in userinfo", "https://u%@h/", R"(parse "https://u%@h/": invalid URL escape "%")"},
      {"bad escape in fragment", "/p#%x", R"(parse "/p#%x": invalid URL escape "%x")"},
      {"port not digits", "https://h:x/", R"(parse "https://h:x/": invalid port ":x" after host)"},
      {"port after brackets", "https://[::1]x/", R"(parse "https://[::1]x/": invalid port "x" after host)"},
      {"missing bracket", "https://[::1/", R"(parse "https://[::1/": missing ']' in host)"},
      {"bracket inside name", "https://a[b]/", R"(parse "https://a[b]/": invalid character "[" in host name)"},
      {"space in host", "https://a b/", R"(parse "https://a b/": invalid character " " in host name)"},
      {"space in userinfo", "https://a b@h/", R"(parse "https://a b@h/": invalid userinfo)"},
      {"scheme starting with digit", "1a:b",
       R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"empty scheme", ":foo", R"(parse ":foo": first path segment in URL cannot contain colon)"},
      {"code value hidden in the message", "https://h/%zz?a=1&code=s3cret#f",
       R"(parse "https://h/%zz?a=1&code=*** REDACTED ***#f": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    support::Result<Url> got = Url::parse(c.text);
    ASSERT_FALSE(got.ok()) << c.name << ": parsed as " << describe(got.value());
    EXPECT_EQ(got.error().message(), c.want) << c.name;
  }
}

TEST(UrlText, ReadsBackWhatWasParsed) {
  // Each text has its scheme in lower case already, since parsing would change it. "?" and "/p?"
  // come back through forceQuery, "/a%2Fb" and "/a%3fb" through rawPath, and the zone's "%25" is
  // decoded when read and has to be escaped again.
  const char* texts[] = {
      "",
      "https://platform.example/cb?x=1&code=abc#frag",
      "https://platform.example/api/v1/",
      "https://user:pass@h:8443/a/b?q#f",
      "http://[::1]:2087/",
      "http://[fe80::1%25en0]/",
      "file:///etc/hosts",
      "mailto:a@b.example",
      "//h/p",
      "/a%2Fb",
      "/a%3fb",
      "/a!b(c)*",
      "/%E2%82%AC",
      "https://h%C3%A9/",
      "a/b?x",
      "?",
      "/p?",
      "#frag/x?y",
      "./a:b",
      "/a+b;c=d,e$&@:",
  };
  for (const char* text : texts) EXPECT_EQ(mustParse(text).text(), text);
}

TEST(UrlText, EscapesWhatMayNotStandInPathOrHost) {
  struct Case {
    const char* name;
    Url url;
    std::string want;
  };
  // Sets the decoded path alone, so that text() has to work out the escapes itself.
  auto path = [](std::string p) {
    Url u;
    u.path = std::move(p);
    return u;
  };
  // Leaves hasAuthority unset: a host that is not empty is enough for text() to write the "//".
  auto server = [](std::string hostname) {
    Url u;
    u.scheme = "https";
    u.host = hostname + ":2087";
    return u;
  };
  // "a:b/c" gets "./" in front, or "a" would read back as a scheme. "//x" becomes "/.//x", or x
  // would read back as a host. Brackets stay when they enclose the whole name, as in "[::1]", and
  // are escaped in "a[b]" and "[x".
  const Case cases[] = {
      {"kept bytes", path("/aZ09-_.~$&+,/:;=@"), "/aZ09-_.~$&+,/:;=@"},
      {"question mark and hash", path("/a?b#c"), "/a%3Fb%23c"},
      {"space, percent and quote", path("/a b%\"'"), "/a%20b%25%22%27"},
      {"non-ascii and controls", path("/\xC3\xA9\x01\x7f"), "/%C3%A9%01%7F"},
      {"colon in first relative segment", path("a:b/c"), "./a:b/c"},
      {"double slash without authority", path("//x"), "/.//x"},
      {"written path that no longer matches", [] {
         Url u;
         // rawPath counts only while it decodes to path. "/old%2F" decodes to "/old/" and not to
         // "/new", so it is ignored and path is encoded afresh. Code that changes path therefore
         // need not clear rawPath.
         u.path = "/new";
         u.rawPath = "/old%2F";
         return u;
       }(), "/new"},
      {"plain server", server("host.example.com"), "https://host.example.com:2087"},
      {"server name with space and slash", server("a b/c"), "https://a%20b%2Fc:2087"},
      {"server name with query and at signs", server("x?y#z@w"), "https://x%3Fy%23z%40w:2087"},
      {"server name with percent", server("a%b"), "https://a%25b:2087"},
      {"server name non-ascii", server("h\xC3\xA9"), "https://h%C3%A9:2087"},
      {"server name with stray brackets", server("a[b]"), "https://a%5Bb%5D:2087"},
      {"server name with open bracket", server("[x"), "https://%5Bx:2087"},
      {"ip literal", server("[::1]"), "https://[::1]:2087"},
      {"host without leading slash in path", [] {
         Url u = withAuthority("https", "h", "p");
         return u;
       }(), "https://h/p"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.url.text(), c.want) << c.name;
}

TEST(UrlText, ServerAddressReadsBackToTheSameHost) {
  // "a\nb" shows that control bytes in a host are escaped when written, because parsing rejects a
  // raw line feed. "x?y#z" would otherwise be cut into a host, a query and a fragment.
  for (const char* hostname :
       {"host.example.com", "a b", "x?y#z", "[::1]", "h\xC3\xA9", "a[b]", "[x", "a%b", "a\nb"}) {
    Url u;
    u.scheme = "https";
    u.host = std::string(hostname) + ":2087";
    Url back = mustParse(u.text());
    EXPECT_EQ(back.host, u.host) << hostname;
    // The port must stay apart from the name, even for "[::1]" with its own colons and for the
    // unclosed "[x".
    EXPECT_EQ(back.port(), "2087") << hostname;
  }
}

TEST(UrlDisplay, HidesEveryCodeValueInPlace) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Just the value is replaced; the rest keeps its written form, so "co%64e" is recognised as code
  // but not rewritten. A semicolon also starts a name here, although parseQuery drops such a
  // piece, so a code after one is still hidden. "code%zz" cannot be decoded and is not taken for
  // code. An empty value is masked too.
  const Case cases[] = {
      {"single code", "https://h/cb?code=abc&z=1", "https://h/cb?code=*** REDACTED ***&z=1"},
      {"every code value", "https://h/cb?code=a&x=2&code=b",
       "https://h/cb?code=*** REDACTED ***&x=2&code=*** REDACTED ***"},
      {"empty code value", "https://h/cb?code=", "https://h/cb?code=*** REDACTED ***"},
      {"encoded name", "https://h/cb?co%64e=abc", "https://h/cb?co%64e=*** REDACTED ***"},
      {"after a semicolon", "https://h/cb?a=1;code=abc", "https://h/cb?a=1;code=*** REDACTED ***"},
      {"code without equals sign", "https://h/cb?code&x=1", "https://h/cb?code&x=1"},
      {"other names", "https://h/cb?codes=1&xcode=2&code%zz=3", "https://h/cb?codes=1&xcode=2&code%zz=3"},
      {"fragment untouched", "https://h/cb?code=abc#code=x", "https://h/cb?code=*** REDACTED ***#code=x"},
      {"no query", "https://h/cb", "https://h/cb"},
  };
  for (const Case& c : cases) EXPECT_EQ(mustParse(c.text).display(), c.want) << c.name;
}

TEST(UrlDisplay, LeavesTheUrlItselfUnchanged) {
  Url u = mustParse("https://h/cb?code=abc");
  EXPECT_EQ(u.display(), "https://h/cb?code=*** REDACTED ***");
  // text() must keep the real value, since it is the form that parses back to the same URL.
  // Masking belongs to display() alone.
  EXPECT_EQ(u.text(), "https://h/cb?code=abc");
  EXPECT_EQ(u.rawQuery.view(), "code=abc");
}

TEST(UrlHost, SplitsNameAndPort) {
  struct Case {
    const char* name;
    std::string host;
    std::string hostname;
    std::string port;
  };
  // "h:" and "h" both give an empty port, so port() cannot tell them apart. The brackets of an
  // IPv6 address are taken off, and the colons inside them do not start a port.
  const Case cases[] = {
      {"name", "Example.COM", "Example.COM", ""},
      {"name and port", "h:2087", "h", "2087"},
      {"empty port", "h:", "h", ""},
      {"ipv6", "[::1]", "::1", ""},
      {"ipv6 and port", "[::1]:443", "::1", "443"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    Url u;
    // The host is set directly, so the split is tested without the checks of parse().
    u.host = c.host;
    EXPECT_EQ(u.hostname(), c.hostname) << c.name;
    EXPECT_EQ(u.port(), c.port) << c.name;
  }
}

// The normal and abnormal examples of RFC 3986 section 5.4.
TEST(UrlResolve, FollowsTheReferenceResolutionExamples) {
  const Url base = mustParse("http://a/b/c/d;p?q");
  struct Case {
    std::string ref;
    std::string want;
  };
  // The reference replaces what follows the last slash of /b/c/d;p, and dot segments are then
  // removed: "../g" makes /b/c/../g and so /b/g. Steps above the root are dropped, so "../../../g"
  // gives /g. An empty path keeps the base's path, and its query too unless the reference has one.
  // Dots in a query or fragment stay. "http:g" is taken as absolute although its scheme is the
  // base's.
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.resolve(mustParse(c.ref)).text(), c.want) << "ref " << c.ref;
  }
}

TEST(UrlResolve, ResolvesRequestPathsUnderTheApiBase) {
  struct Case {
    const char* name;
    std::string base;
    std::string path;  // decoded, as a caller sets it
    std::string want;
  };
  // "si/../../../../x" under /api/v1/ first cancels si, then v1 and api; the fourth step has
  // nothing left to remove, so /x remains and the host does not change. Without a final slash the
  // last segment of the base is replaced, so /custom/api gives /custom/si. The base's "%2F" stays
  // escaped in the result and does not become a separator.
  const Case cases[] = {
      {"challenge", "https://h/api/v1/", "si/servers/challenge", "https://h/api/v1/si/servers/challenge"},
      {"guid", "https://h/api/v1/", "si/servers/challenge/abc", "https://h/api/v1/si/servers/challenge/abc"},
      {"question mark in guid", "https://h/api/v1/", "si/servers/challenge/a?b",
       "https://h/api/v1/si/servers/challenge/a%3Fb"},
      {"hash and space in guid", "https://h/api/v1/", "si/a#b c", "https://h/api/v1/si/a%23b%20c"},
      {"dot segments in guid", "https://h/api/v1/", "si/servers/challenge/x/../y",
       "https://h/api/v1/si/servers/challenge/y"},
      {"trailing dot", "https://h/api/v1/", "si/servers/challenge/./", "https://h/api/v1/si/servers/challenge/"},
      {"climbing out of the base", "https://h/api/v1/", "si/../../../../x", "https://h/x"},
      {"base without final slash", "https://h/custom/api", "si", "https://h/custom/si"},
      {"base query and fragment dropped", "https://h:8443/api/?k=v#f", "si", "https://h:8443/api/si"},
      {"base without path", "https://h", "si", "https://h/si"},
      {"base userinfo kept", "https://u@h/a/", "si", "https://u@h/a/si"},
      {"base with escaped slash", "https://h/a%2Fb/", "si", "https://h/a%2Fb/si"},
  };
  for (const Case& c : cases) {
    Url ref;
    // Set as a decoded path and not parsed, because parsing "a?b" or "a#b c" would move part of
    // the guid into the query or the fragment.
    ref.path = c.path;
    Url got = mustParse(c.base).resolve(ref);
    EXPECT_EQ(got.text(), c.want) << c.name;
    // Whatever the caller put into the path, the resolved text has to be a URL that parses again.
    EXPECT_TRUE(Url::parse(got.text()).ok()) << c.name;
  }
}

TEST(UrlResolve, KeepsDecodedPathOfTheResult) {
  Url ref;
  ref.path = "si/servers/challenge/a?b";
  Url got = mustParse("https://h/api/v1/").resolve(ref);
  // path holds the decoded form, with a plain question mark, while text() writes "%3F" for it.
  EXPECT_EQ(got.path, "/api/v1/si/servers/challenge/a?b");
  EXPECT_EQ(got.host, "h");
  // The question mark belongs to the path, so no query may come of it.
  EXPECT_EQ(got.rawQuery.view(), "");
  EXPECT_EQ(got.fragment, "");
}

}  // namespace
}  // namespace url
