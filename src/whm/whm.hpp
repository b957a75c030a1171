// src/whm/ owns the WHM plugin page: a second face, beside the command
// line (src/app/), on the same workflows. WHM runs it as a CGI program as
// root, once per request (the program's hidden entry `whm-cgi`); it reads
// the request (request.cpp), decides who may use it and whether a change
// comes from its own page (access.cpp), reads forms (form.cpp), runs the
// workflows of src/commands/ in-process with the output they write for a
// person caught in memory (capture.cpp), and answers with a page
// (pages.cpp, whose templates escape every outside text). It uses
// commands, cli, apiclient, logging, secret, support and url (the form
// decoding); nothing uses it
// but the entry.
//
// The page is exactly as safe as the command line: the key comes only in a
// POST body, lives in wiped memory, and is never shown, logged, written or
// put into a URL; every change is a POST from the page itself carrying the
// session's security token; only root and resellers with WHM's "all"
// privilege get anything but a refusal.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/logger.hpp"
#include "whm/request.hpp"

namespace whm {

// The longest a page takes: WHM gives a CGI program a minute or more, and
// a connect that runs out of time still takes its token back after this
// (a few seconds more), so the answer always comes in WHM's time.
inline constexpr std::chrono::seconds kPageDeadline{40};

struct PageOptions {
  std::string baseUrl;  // the platform's address; "" is the default one
};

// What the entry does once the answer is written: a change interrupted by a
// signal (its token taken back, or left, as the page said) ends the process
// by that signal, as the command line does.
struct Served {
  int signal = 0;
};

// The program's hidden entry that WHM's wrapper runs: `whm-cgi`.
inline constexpr const char* kCgiCommand = "whm-cgi";

// The options after `whm-cgi`: none, or `--base-api-url URL` (or
// `--base-api-url=URL`), which tests give to reach a stand-in platform.
// Anything else is refused, as is an address that does not parse.
support::Result<PageOptions> CgiOptions(const std::vector<std::string>& arguments);

// Answers one request: reads its body from `in`, writes the CGI answer
// (headers and page) to `out`, and the workflows' log lines to `logger`.
Served Serve(const PageOptions& options, const Request& request, int in, support::Writer out,
             apiclient::Logger& logger);

}  // namespace whm
