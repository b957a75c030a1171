// Core images: this process never writes one.
#pragma once

namespace secret {

// Keeps this process, and every program it starts, from writing a core
// image: the process holds secrets (the user's API key, a live WHM token)
// that a core file would keep on disk.
//
// RLIMIT_CORE goes to 0, the hard limit too, so that nothing raises it
// again. Children inherit it, whmapi1 included, which prints the new token
// and so holds it as well. The process is also marked not dumpable, as
// ssh-agent does: that covers a core_pattern that pipes to a helper, which
// RLIMIT_CORE does not stop, and keeps other users' debuggers away. A
// process may still read its own /proc entries. Best effort: where the
// system refuses, the process goes on as it was.
void DisableCoreDumps();

}  // namespace secret
