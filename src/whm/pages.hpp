// What the page shows, as HTML: one function per view, each taking the
// facts the workflows gave. Every text from outside (host names, the
// platform's words, WHM's errors, token rights) is escaped by the
// templates; only the page's own markup is not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/check.hpp"
#include "cpanel/cli/cli.hpp"

namespace whm {

// A whole HTML document and its status.
struct Html {
  int status = 200;
  std::string body;
};

// Every page's addresses: `page` is the session's path to the page
// ("/cpsess0123456789/cgi/tavrell/index.cgi"); `securityToken` goes into
// every form.
struct PageAddress {
  std::string page;
  std::string securityToken;
};

struct HomeView {
  std::optional<std::string> host;       // what WHM gave
  std::optional<std::string> hostError;  // why WHM gave none
  // none: WHM could not list the tokens (tokenError says why)
  std::optional<bool> connected;
  std::string tokenError;
  std::optional<cli::TokenInfo> token;
  std::vector<std::string> lines;  // the status command's own sentences
};
Html HomePage(const PageAddress& at, const HomeView& view);

struct ChecksView {
  std::vector<commands::Check> checks;
  std::string guidance;  // for a WHM certificate the platform would refuse
};
Html ChecksPage(const PageAddress& at, const ChecksView& view);

Html DisconnectConfirmPage(const PageAddress& at);

// The outcome of a change.
struct ResultView {
  bool ok = false;
  std::string heading;
  std::string text;      // the command line's result lines
  std::string error;     // the fatal line's text, if any
  std::string guidance;  // the command line's guidance, if any
};
Html ResultPage(const PageAddress& at, const ResultView& view);

// A request the page refuses: `status` (400, 403, 404, 405), a heading and
// why. `at` is none when the request came through no session: then the page
// has no address to link back to.
Html RefusalPage(int status, const std::string& heading, const std::string& reason,
                 const std::optional<PageAddress>& at);

// The Content-Security-Policy every response carries: no inline style or
// script except the page's own, by hash.
const std::string& ContentSecurityPolicy();

}  // namespace whm
