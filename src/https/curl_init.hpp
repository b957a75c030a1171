// libcurl's global state, made when the first transport needs it.
//
// Most runs never reach the network: the screens, usage errors, a missing
// or unsafe key file. They neither pay for nor depend on setting up TLS, so
// that happens when the first Transport is made, not at start-up.
#pragma once

#include "support/error.hpp"

namespace https {

// Initialises OpenSSL, without reading any configuration file, and then
// libcurl, on the first call; later calls return the first call's outcome.
// Safe to call from several threads.
support::Error InitLibCurl();

}  // namespace https
