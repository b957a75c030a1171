/*
 * Answers one page request from the first access test to the written CGI answer. Serve refuses a
 * request without a well-formed session token or a permitted user before a Page exists; Page then
 * routes by method, view and action to a workflow, and respond writes the HTML that comes back.
 * The workflows write into Capture buffers, whose text fills the fields of a view. A Page lives
 * for one request: its methods share one deadline, and an interrupted connect leaves its signal
 * there for Serve to return.
 */
#include <future>
#include <optional>

#include "commands/api_key.hpp"
#include "commands/check.hpp"
#include "commands/connect.hpp"
#include "commands/debug_lines.hpp"
#include "commands/report.hpp"
#include "commands/tokens.hpp"
#include "support/interrupt_window.hpp"
#include "support/format.hpp"
#include "support/space.hpp"
#include "tavrell/apiclient/api.hpp"
#include "whm/access.hpp"
#include "whm/capture.hpp"
#include "whm/form.hpp"
#include "whm/pages.hpp"
#include "whm/whm.hpp"

namespace whm {
namespace {

constexpr const char* kPagePath = "/cgi/tavrell/index.cgi";
constexpr const char* kKeySource = "API key entered in the form";

// Knows the statuses the page answers with; a new one needs its case here, or it goes out as
// "Error".
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
  }
  return "Error";
}

// The CGI answer: its status, the headers every page carries, and the page
// (none for HEAD).
void respond(support::Writer out, const Html& html, bool withBody) {
  // A CGI program names its status in a "Status:" header, from which the web server makes the real
  // status line.
  std::string answer = "Status: " + std::to_string(html.status) + " " + reasonPhrase(html.status) + "\r\n";
  answer += "Content-Type: text/html; charset=utf-8\r\n";
  answer += "Content-Security-Policy: " + ContentSecurityPolicy() + "\r\n";
  answer += "X-Content-Type-Options: nosniff\r\n";
  // Not "no-referrer": under it a browser sends "Origin: null" with the
  // page's own forms, and no change could be told from a forged one. Other
  // sites still get no address of this WHM, which holds the session.
  answer += "Referrer-Policy: same-origin\r\n";
  answer += "Cache-Control: no-store\r\n";
  answer += "X-Frame-Options: SAMEORIGIN\r\n";
  // HTTP requires a 405 answer to list the methods the address does take.
  if (html.status == 405) answer += "Allow: GET, HEAD, POST\r\n";
  // The empty line ends the headers and must be there for HEAD too; a header added after it would
  // land in the body.
  answer += "\r\n";
  if (withBody) answer += html.body;
  out.Write(answer);
}

// The lines of `text`, without their line feeds; blank ones dropped.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\n\nb" the ends found are 1, 2 and 4: the second equals its start and is dropped,
  // leaving "a" and "b". A last line without a line feed ends at the text's size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Returns a copy, so the result does not depend on how long the argument lives.
std::string trimmedText(const std::string& text) { return std::string(support::TrimSpace(text)); }

// Holds references to the options, the request and the logger, so all three must outlive it. It
// builds its address straight from the request's token and does not check it: the caller must have
// done so, as Serve does.
class Page {
 public:
  // The 40 seconds start here, so the time spent reading the body is taken from what the workflow
  // has left.
  Page(const PageOptions& options, const Request& request, int in, apiclient::Logger& logger)
      : options_(options), request_(request), in_(in), logger_(logger),
        at_{request.securityToken + kPagePath, request.securityToken},
        ctx_(support::Context::WithTimeout(kPageDeadline)) {}

  Html answer();
  int signal() const { return signal_; }

 private:
  Html get(const Form& query);
  Html post();
  Html home();
  Html checks();
  Html connect(const Form& form);
  Html disconnect();
  // Refusals made inside Page carry its address, unlike those Serve makes itself, which pass none.
  Html refuse(int status, const std::string& heading, const std::string& reason) {
    return RefusalPage(status, heading, reason, at_);
  }

  const PageOptions& options_;
  const Request& request_;
  int in_;
  apiclient::Logger& logger_;
  PageAddress at_;
  support::Context ctx_;
  // 0 means that no signal ended the work; connect alone sets it.
  int signal_ = 0;
};

// HEAD takes the same path as GET, workflows included, so its status and headers match; respond
// leaves the body out. The query is parsed before a view is chosen, so an unreadable one gives 400
// even for the home view.
Html Page::answer() {
  if (request_.method == "GET" || request_.method == "HEAD") {
    support::Result<Form> query = ParseForm(request_.query);
    if (!query.ok()) return refuse(400, "Request refused", "The address could not be read: " + query.error().message() + ".");
    return get(query.value());
  }
  if (request_.method == "POST") return post();
  return refuse(405, "Request refused", "This page answers GET and POST requests only.");
}

Html Page::get(const Form& query) {
  // Tested before the view: an address with both action=disconnect and view=check is refused, not
  // shown as the checks.
  if (query.has("action")) {
    return refuse(405, "Request refused",
                  "A change is made with the page's buttons only, never by opening an address. Nothing was changed.");
  }
  std::string view = query.text("view");
  if (view.empty()) return home();
  if (view == "check") return checks();
  if (view == "disconnect") return DisconnectConfirmPage(at_);
  return refuse(404, "Not found", "This page has no view of that name.");
}

// Each test returns at once, and the workflows that make changes come after the last of them; this
// is why every refusal here can say that nothing was changed. The origin and the content type are
// judged first because they need no body, so a request refused for either is never read from
// standard input.
Html Page::post() {
  if (!SameOrigin(request_)) {
    return refuse(403, "Request refused",
                  "The request did not come from this WHM's own page (its Origin or Referer names another site, or "
                  "none). Nothing was changed.");
  }
  if (!FormContentType(request_.contentType)) {
    return refuse(400, "Request refused", "The request is not a form (application/x-www-form-urlencoded). Nothing was changed.");
  }
  support::Result<secret::WipedString> body = ReadBody(ctx_, in_, request_.contentLength);
  if (!body.ok()) return refuse(400, "Request refused", "The form could not be read: " + body.error().message() + ". Nothing was changed.");
  support::Result<Form> form = ParseForm(body.value().view());
  if (!form.ok()) return refuse(400, "Request refused", "The form could not be read: " + form.error().message() + ". Nothing was changed.");
  // The session's token cannot be empty here, since Serve has tested its form, so an empty field
  // never matches it.
  if (form.value().text("cp_security_token") != request_.securityToken) {
    return refuse(403, "Request refused",
                  "The form does not carry this WHM session's security token. Open the page again from WHM. "
                  "Nothing was changed.");
  }
  std::string action = form.value().text("action");
  if (action == "connect") return connect(form.value());
  if (action == "disconnect") return disconnect();
  return refuse(400, "Request refused", "The form asks for no change this page makes. Nothing was changed.");
}

Html Page::home() {
  HomeView view;
  // Must be declared before the future below, whose task holds it by reference. A future from
  // std::async waits for its task when destroyed, so in this order the debug line outlives the
  // task however the function is left.
  logging::DebugLine debug = commands::DebugLines(logger_);
  // Both questions at once: each is a run of whmapi1, which is slow to
  // start on a real server.
  std::future<support::Result<std::string>> host =
      std::async(std::launch::async, [this, &debug] { return cli::GetHostname(ctx_, debug); });
  Capture lines;
  commands::StatusReport report;
  report.out = lines.writer();
  support::Error err = commands::Status(ctx_, logger_, report);
  // Waits for the host lookup begun before Status ran. Its failure fills hostError only; the
  // token's state is still shown.
  support::Result<std::string> hostname = host.get();
  if (hostname.ok()) view.host = hostname.value();
  else view.hostError = hostname.error().message();
  if (!err.ok()) {
    // Leaves `connected` at none, which tells "could not find out" from "not connected".
    view.tokenError = err.message();
  } else {
    // If Status succeeds without setting tokenExists, that counts as not connected.
    view.connected = report.tokenExists.value_or(false);
    view.token = report.tokenInfo;
    // The status command's sentences; its indented lines are the token's
    // details, which the page shows as a list.
    for (const std::string& line : linesOf(lines.text())) {
      // rfind with position 0 tests only the start of the line: one beginning with three spaces is
      // skipped, one with two is kept.
      if (line.rfind("   ", 0) != 0) view.lines.push_back(line);
    }
  }
  return HomePage(at_, view);
}

Html Page::checks() {
  commands::CheckOptions options;
  options.baseUrl = options_.baseUrl;
  // The page's key comes from its form, one connection at a time: there is
  // no file or variable to judge.
  options.key = [](const support::Context&) {
    return commands::Check{"key", commands::CheckResult::Ok,
                           "entered in the connect form when you connect; the page keeps no key"};
  };
  options.token = [this](const support::Context& ctx) { return commands::TokenCheck(ctx, logger_); };
  options.logger = &logger_;
  // Takes the printed form of the checks, which is then dropped: the page is built from the vector
  // RunChecks returns.
  Capture lines;
  Capture guidance;
  ChecksView view;
  view.checks = commands::RunChecks(ctx_, options, lines.writer(), guidance.writer());
  view.guidance = trimmedText(guidance.text());
  return ChecksPage(at_, view);
}

Html Page::connect(const Form& form) {
  // A form without the field gives a null pointer, which becomes an empty view below, so a missing
  // key takes the same path as an empty one.
  const secret::WipedString* typed = form.find("api_key");
  support::Result<secret::String> key =
      commands::ApiKeyFromText(typed == nullptr ? std::string_view() : typed->view(), kKeySource);
  // The values fill ResultView in the order ok, heading, text, error, guidance. The last four are
  // all strings, so a swapped pair would still compile.
  if (!key.ok()) return ResultPage(at_, {false, "Not connected", "", key.error().message(), ""});
  // An ok result may still hold an empty key, so this is tested apart from the error and before
  // ConnectServer runs.
  if (key.value().empty()) {
    return ResultPage(at_, {false, "Not connected", "", "Enter the API key from the Tavrell platform.", ""});
  }
  Capture text;
  Capture guidance;
  commands::ConnectReport report;
  report.out = text.writer();
  // Only the exact value "1" turns allow_unsecure on; "on" or "true" counts as no. The server_guid
  // is trimmed, so blanks pasted around it do not matter.
  support::Error err =
      commands::ConnectServer(ctx_, guidance.writer(), key.value(), form.text("allow_unsecure") == "1",
                              options_.baseUrl, trimmedText(form.text("server_guid")), logger_, report);
  ResultView result;
  result.ok = err.ok();
  // A server already connected is still an error: ok stays false and the error text is shown, but
  // the heading says why. The text and guidance below are taken in either case, so what was
  // written before a failure is not lost.
  result.heading = err.ok() ? "Connected" : report.alreadyConnected ? "Already connected" : "Not connected";
  result.text = trimmedText(text.text());
  result.guidance = trimmedText(guidance.text());
  // Must come before the general error branch, because an interruption is also an error that is
  // not ok. It replaces the heading set above and lists the causes one per line: causes "a" and
  // "b" give "a\nb\n". With no causes, the message of the error itself is used.
  if (const support::Interrupted* interrupted = err.find<support::Interrupted>()) {
    signal_ = interrupted->signal;
    result.heading = "Interrupted";
    for (const support::Error& left : interrupted->causes()) result.error += left.message() + "\n";
    if (result.error.empty()) result.error = err.message();
  } else if (!err.ok()) {
    result.error = err.message();
  }
  return ResultPage(at_, result);
}

Html Page::disconnect() {
  Capture text;
  commands::DisconnectReport report;
  report.out = text.writer();
  support::Error err = commands::DisconnectServer(ctx_, logger_, report);
  ResultView result;
  result.ok = err.ok();
  // The error is asked first, so `changed` decides only after a success. Success without a change
  // gives "Nothing to disconnect" with ok still true.
  result.heading = !err.ok() ? "Not disconnected" : report.changed ? "Disconnected" : "Nothing to disconnect";
  result.text = trimmedText(text.text());
  if (!err.ok()) result.error = err.message();
  return ResultPage(at_, result);
}

}  // namespace

// Accepts the option in both spellings and more than once; the last one wins. "--base-api-url" as
// the final argument has no value to take, fits neither branch and is refused by name.
support::Result<PageOptions> CgiOptions(const std::vector<std::string>& arguments) {
  constexpr std::string_view kBaseUrl = "--base-api-url";
  PageOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == kBaseUrl && i + 1 < arguments.size()) {
      // Steps over the value as well, so the loop does not judge it as an argument of its own.
      options.baseUrl = arguments[++i];
    } else if (argument.rfind(std::string(kBaseUrl) + "=", 0) == 0) {
      options.baseUrl = std::string(argument.substr(kBaseUrl.size() + 1));
    } else {
      return support::Error::New(std::string(kCgiCommand) + " takes no argument but " + std::string(kBaseUrl) +
                                 ": " + support::Quote(arguments[i]));
    }
  }
  // Runs after the loop, so it judges the address that will be used, the default "" included. The
  // parsed form is discarded and the text kept.
  if (support::Error err = apiclient::ParseBaseUrl(options.baseUrl).error(); !err.ok()) return err;
  return options;
}

// The token is tested before the user, and both before Page is built. Either refusal returns a
// Served with signal 0 and leaves the body unread.
Served Serve(const PageOptions& options, const Request& request, int in, support::Writer out,
             apiclient::Logger& logger) {
  // Settled before the first refusal, so refusals to HEAD also go out without a body.
  bool withBody = request.method != "HEAD";
  if (!ValidSecurityToken(request.securityToken)) {
    respond(out,
            RefusalPage(403, "Access denied", "The request did not come through a WHM session. Open the page from WHM.",
                        std::nullopt),
            withBody);
    return {};
  }
  if (!MayUse(request.user)) {
    std::string who = request.user.empty() ? std::string("A request without a WHM user") : "The WHM user \u201c" + request.user + "\u201d";
    respond(out,
            RefusalPage(403, "Access denied",
                        who + " may not use this page: it changes the server's root access, so only root and "
                              "resellers with WHM's \u201call\u201d privilege (root access) may see or use it.",
                        std::nullopt),
            withBody);
    return {};
  }
  Page page(options, request, in, logger);
  Html html = page.answer();
  // The answer must be written before the signal is returned, since the caller may then end the
  // process by it.
  respond(out, html, withBody);
  return Served{page.signal()};
}

}  // namespace whm
