// The process's exit statuses, named once. Scripts and the Ansible role tell
// the outcomes apart by them, so a value never changes meaning; only the
// entry (main.cpp) ends the process with one.
#pragma once

namespace support {

inline constexpr int kExitSuccess = 0;
// Any failure: a usage error, or an error that came back from the run.
inline constexpr int kExitFailure = 1;
// A command name that does not exist.
inline constexpr int kExitUnknownCommand = 3;
// `status` found no token: "not connected", told apart from "could not ask".
inline constexpr int kExitNoToken = 4;

}  // namespace support
