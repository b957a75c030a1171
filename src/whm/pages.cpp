/*
 * Turns view data into complete HTML documents and builds the security policy that fits them. Each
 * page function fills a set of named values, renders its own body template with them and hands the
 * result to `document`, which renders it a second time into the common frame. Values are escaped
 * in the first render, which is why the frame can take the body unescaped. The policy is computed
 * from the same style and script constants that the frame inlines, so the two agree without
 * further care.
 */
#include "whm/pages.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <kainjow/mustache.hpp>

#include "commands/rfc3339.hpp"
#include "support/format.hpp"
#include "whm/assets.hpp"

namespace whm {
namespace {

using kainjow::mustache::data;
using kainjow::mustache::list;
using kainjow::mustache::mustache;
using kainjow::mustache::object;

// The frame of every page. "{{{content}}}" is the one unescaped value: it
// only ever holds another of these templates, rendered with its values
// escaped. The style and the script go in as they are, outside the template
// language, so that their bytes are the ones the policy's hashes name.
std::string frame() {
  // Nothing, not even a line break, may come between the style and script tags and the constants:
  // a browser hashes all the text inside the element, and one added byte would make it differ from
  // the policy's hash.
  return std::string(R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>{{title}} · Tavrell</title>
<style>)html") + std::string(kStyle) + R"html(</style>
</head>
<body>
<header>Tavrell <span>· WHM plugin</span></header>
<main id="page">
{{{content}}}
</main>
<script>)html" + std::string(kScript) + R"html(</script>
</body>
</html>
)html";
}

// A section such as `{{#host}}` is left out when its value is false or an empty list, and
// `{{#lines}}` repeats for each entry, with `{{.}}` as the entry itself. The names inside
// `{{#token}}` come from the nested token object. The form's field names must stay within
// lower-case letters, digits and "_", or `ParseForm` refuses the whole request. A browser sends no
// `allow_unsecure` field at all when the box is not ticked, so its presence is what tells the
// choice.
constexpr const char* kHome = R"html(<h1>Tavrell</h1>
<p class="lead">Connects this server to the Tavrell server-management platform by giving it a WHM API token, and takes that access back.</p>
<section id="status" aria-labelledby="status-heading">
<h2 id="status-heading">Status</h2>
{{#host}}<p>Host name: <span id="host">{{host}}</span></p>{{/host}}
{{#hostError}}<p class="unknown">WHM gave no host name: {{hostError}}</p>{{/hostError}}
<p id="state" class="{{stateClass}}">{{stateText}}</p>
{{#lines}}<p>{{.}}</p>
{{/lines}}
{{#token}}<dl id="token">
<dt>Made</dt><dd>{{made}}</dd>
<dt>Expires</dt><dd>{{expires}}</dd>
<dt>Rights</dt><dd>{{rights}}</dd>
</dl>{{/token}}
</section>
{{#canConnect}}<section id="connect" aria-labelledby="connect-heading">
<h2 id="connect-heading">Connect</h2>
<form id="connect-form" method="post" action="{{page}}">
<input type="hidden" name="cp_security_token" value="{{securityToken}}">
<input type="hidden" name="action" value="connect">
<div class="field">
<label for="api-key">API key</label>
<input type="password" id="api-key" name="api_key" required autocomplete="off" spellcheck="false" aria-describedby="api-key-help">
<p id="api-key-help" class="help">The key from your account on the Tavrell platform. It is used for this connection only and kept nowhere.</p>
</div>
<div class="field">
<label for="server-guid">Server GUID (optional)</label>
<input type="text" id="server-guid" name="server_guid" autocomplete="off" spellcheck="false" aria-describedby="server-guid-help">
<p id="server-guid-help" class="help">Only when the platform gave you one for this server.</p>
</div>
<div class="field check">
<input type="checkbox" id="allow-unsecure" name="allow_unsecure" value="1" aria-describedby="allow-unsecure-warning"><label for="allow-unsecure">Allow an unsecure connection</label>
<p id="allow-unsecure-warning" class="warning">Warning: the platform will then connect to this WHM even when its certificate is not valid (self-signed, expired or for another name), and anyone who can intercept that connection could take over the access. Prefer a valid certificate; the check below tells whether this WHM has one.</p>
</div>
<button id="connect-button" type="submit" data-busy="Connecting…">Connect</button>
</form>
</section>{{/canConnect}}
{{#connected}}<section id="disconnect" aria-labelledby="disconnect-heading">
<h2 id="disconnect-heading">Disconnect</h2>
<p>Revokes the token, so that the platform no longer has access to this server's WHM.</p>
<p><a id="disconnect-link" class="button danger" href="{{page}}?view=disconnect">Disconnect…</a></p>
</section>{{/connected}}
<section id="check" aria-labelledby="check-heading">
<h2 id="check-heading">Check</h2>
<p>Whether this server can be connected, and why not. It changes nothing.</p>
<p><a id="check-link" class="button" href="{{page}}?view=check">Check this server</a></p>
</section>
)html";

// The result is given as a word as well as by the row's class, so it does not depend on colour
// alone. The options hint sits inside the guidance section and disappears with it.
constexpr const char* kChecks = R"html(<h1>Check</h1>
<p class="lead">Whether this server can be connected, and why not. Nothing was changed.</p>
<section aria-labelledby="checks-heading">
<h2 id="checks-heading">{{summary}}</h2>
<table id="checks">
<thead><tr><th scope="col">Result</th><th scope="col">Check</th><th scope="col">Detail</th></tr></thead>
<tbody>
{{#checks}}<tr class="{{class}}"><td>{{word}}</td><td>{{name}}</td><td>{{detail}}</td></tr>
{{/checks}}</tbody>
</table>
</section>
{{#guidance}}<section aria-labelledby="guidance-heading">
<h2 id="guidance-heading">What to do</h2>
<pre id="guidance">{{guidance}}</pre>
{{#namesOptions}}<p class="help">{{optionsHint}}</p>{{/namesOptions}}
</section>{{/guidance}}
<p><a id="back-link" href="{{page}}">Back to Tavrell</a></p>
)html";

// Reached by a plain link, which changes nothing by itself; the request to disconnect is the
// form's POST with its action and security token. Cancel is a link, so it submits none of the
// form.
constexpr const char* kConfirm = R"html(<h1>Disconnect this server?</h1>
<section aria-labelledby="confirm-heading">
<h2 id="confirm-heading">The platform loses its access</h2>
<p>This revokes the WHM API token “Tavrell”: the Tavrell platform no longer has access to this server's WHM. Connecting again needs an API key.</p>
<form id="disconnect-form" method="post" action="{{page}}">
<input type="hidden" name="cp_security_token" value="{{securityToken}}">
<input type="hidden" name="action" value="disconnect">
<button id="disconnect-confirm" class="danger" type="submit" data-busy="Disconnecting…">Disconnect</button>
<a id="cancel-link" class="button quiet" href="{{page}}">Cancel</a>
</form>
</section>
)html";

// Text, error and guidance are separate sections, so any combination of them can appear. The
// options hint stands outside the guidance section here, but its flag is set only when the
// guidance contains the option's name, so it does not show without guidance.
constexpr const char* kResult = R"html(<h1 id="result-heading">{{heading}}</h1>
<section id="result" class="{{class}}" role="status" aria-labelledby="result-heading">
{{#text}}<p id="result-text">{{text}}</p>{{/text}}
{{#error}}<p id="error">{{error}}</p>{{/error}}
{{#guidance}}<pre id="guidance">{{guidance}}</pre>{{/guidance}}
{{#namesOptions}}<p class="help">{{optionsHint}}</p>{{/namesOptions}}
</section>
<p><a id="back-link" href="{{page}}">Back to Tavrell</a></p>
)html";

constexpr const char* kRefusal = R"html(<h1>{{heading}}</h1>
<section aria-labelledby="reason-heading">
<h2 id="reason-heading">Why</h2>
<p id="reason">{{reason}}</p>
</section>
{{#page}}<p><a id="back-link" href="{{page}}">Back to Tavrell</a></p>{{/page}}
)html";

// Mustache escapes the double-brace values for HTML, so callers pass plain text. Text escaped
// beforehand would be escaped again and show its entities to the reader.
std::string render(const char* templ, const data& values) {
  mustache view{templ};
  return view.render(values);
}

// `content` must be the output of `render`, since the frame inserts it without escaping; `title`
// may be plain text. Inserted values are not parsed as templates again, so braces in a check's
// detail or an error stay ordinary text.
Html document(int status, const std::string& title, const std::string& content) {
  data values;
  values.set("title", title);
  values.set("content", content);
  mustache whole{frame()};
  return Html{status, whole.render(values)};
}

// The starting values for pages that link back to themselves or post a form. A template that does
// not use the security token simply ignores it.
data addressed(const PageAddress& at) {
  data values;
  values.set("page", at.page);
  values.set("securityToken", at.securityToken);
  return values;
}

// An optional text as a section value: absent (false) or the text.
data textOrNothing(const std::optional<std::string>& text) { return text ? data(*text) : data(false); }
// An empty text becomes false so that the whole section goes, with the markup around it, instead
// of leaving an empty paragraph or box.
data textOrNothing(const std::string& text) { return text.empty() ? data(false) : data(text); }

// The guidance is the command line's, word for word, and names its options;
// the one it can name has a box on this page, which a line under it points
// to.
void explainOptions(data& values, const std::string& guidance) {
  values.set("namesOptions", guidance.find("--allow-unsecure-connection") != std::string::npos);
  values.set("optionsHint",
             "On this page, --allow-unsecure-connection is the \u201cAllow an unsecure connection\u201d box of the "
             "connect form.");
}

std::string checksSummary(const std::vector<commands::Check>& checks) {
  size_t failed = 0;
  size_t warned = 0;
  for (const commands::Check& check : checks) {
    // The comparison counts as 0 or 1. Failures take precedence over warnings in the summary: with
    // five checks, one failed and two warned, it reads "1 of 5 checks failed" and leaves the
    // warnings to the table.
    failed += check.result == commands::CheckResult::Fail;
    warned += check.result == commands::CheckResult::Warn;
  }
  if (failed > 0) return support::Sprintf("%zu of %zu checks failed", failed, checks.size());
  if (warned > 0) return support::Sprintf("No check failed; %zu of %zu warn", warned, checks.size());
  return support::Sprintf("All %zu checks passed", checks.size());
}

// "sha256-<base64>" of `text`, a source the policy allows.
std::string hashSource(std::string_view text) {
  // As everywhere in the program: OpenSSL set up without its configuration
  // file, which could make a static program load the host's modules. The
  // first initialisation decides, so it must be this one when the page
  // hashes before any transport exists.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns every 3 bytes, or part of 3, into 4 characters, and `EVP_EncodeBlock` adds a zero
  // byte at the end, hence the "+ 1". The 32 bytes of SHA-256 give 11 groups, so 44 characters.
  // The returned length leaves out the zero byte, so it does not get into the policy.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  // The single quotes belong to the policy's syntax for a hash source; without them the browser
  // would not take it as a hash.
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(written)) + "'";
}

}  // namespace

Html HomePage(const PageAddress& at, const HomeView& view) {
  data values = addressed(at);
  values.set("host", textOrNothing(view.host));
  values.set("hostError", textOrNothing(view.hostError));
  // `connected` has three states, and the one without a value must be tested first, because the
  // next branch dereferences it. It means that WHM gave no answer, which the page shows apart from
  // "Not connected".
  if (!view.connected) {
    values.set("stateClass", "unknown");
    values.set("stateText", "WHM could not be asked whether the server is connected: " + view.tokenError);
  } else if (*view.connected) {
    values.set("stateClass", "connected");
    values.set("stateText", "Connected");
  } else {
    values.set("stateClass", "not-connected");
    values.set("stateText", "Not connected");
  }
  list lines;
  for (const std::string& line : view.lines) lines.push_back(line);
  values.set("lines", lines);
  if (view.token) {
    data token;
    token.set("made", commands::TimeText(view.token->CreateTime));
    // A token without an expiry time is shown as "never" rather than with an empty field.
    token.set("expires", view.token->ExpiresAt ? commands::TimeText(*view.token->ExpiresAt) : "never");
    token.set("rights", view.token->Acls.empty() ? "none" : support::Joined(view.token->Acls));
    values.set("token", token);
  } else {
    values.set("token", false);
  }
  // An optional without a value is not equal to true, so an unknown state hides the disconnect
  // section here and shows the connect form below. Exactly one of the two sections appears in each
  // of the three states.
  values.set("connected", view.connected == true);
  // A WHM that could not say keeps the form: connecting tells more.
  values.set("canConnect", view.connected != true);
  return document(200, "Status", render(kHome, values));
}

Html ChecksPage(const PageAddress& at, const ChecksView& view) {
  data values = addressed(at);
  list rows;
  for (const commands::Check& check : view.checks) {
    data row;
    // These names select the row colours in the style sheet. Whatever is neither Ok nor Warn is
    // shown as a failure.
    row.set("class", check.result == commands::CheckResult::Ok     ? "ok"
                     : check.result == commands::CheckResult::Warn ? "warn"
                                                                   : "fail");
    row.set("word", commands::CheckWord(check.result));
    row.set("name", check.name);
    row.set("detail", check.detail);
    rows.push_back(row);
  }
  values.set("checks", rows);
  values.set("summary", checksSummary(view.checks));
  values.set("guidance", textOrNothing(view.guidance));
  explainOptions(values, view.guidance);
  return document(200, "Check", render(kChecks, values));
}

Html DisconnectConfirmPage(const PageAddress& at) {
  return document(200, "Disconnect", render(kConfirm, addressed(at)));
}

Html ResultPage(const PageAddress& at, const ResultView& view) {
  data values = addressed(at);
  values.set("heading", view.heading);
  // The outcome is told by the class and the view's texts; the HTTP status below is 200 for a
  // failed action too.
  values.set("class", view.ok ? "ok" : "fail");
  values.set("text", textOrNothing(view.text));
  values.set("error", textOrNothing(view.error));
  values.set("guidance", textOrNothing(view.guidance));
  explainOptions(values, view.guidance);
  return document(200, view.heading, render(kResult, values));
}

Html RefusalPage(int status, const std::string& heading, const std::string& reason,
                 const std::optional<PageAddress>& at) {
  data values;
  values.set("heading", heading);
  values.set("reason", reason);
  // Without a page address the value is false and the template leaves out the link back. The
  // security token is not among the values, as this page has no form.
  values.set("page", at ? data(at->page) : data(false));
  return document(status, heading, render(kRefusal, values));
}

const std::string& ContentSecurityPolicy() {
  // Built on the first call and kept, which is enough because both hashed texts are constants; the
  // language makes this initialisation happen once even with several threads. Under `default-src
  // 'none'` each kind of content needs its own entry, so a page that starts to load something new,
  // such as a font, needs a directive added here.
  static const std::string policy = "default-src 'none'; style-src " + hashSource(kStyle) + "; script-src " +
                                    hashSource(kScript) +
                                    "; img-src 'self'; form-action 'self'; frame-ancestors 'self'; base-uri 'none'";
  return policy;
}

}  // namespace whm
