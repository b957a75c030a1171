// Takes /proc away from the calling process, as in a bare root without it.
#pragma once

#include <string>

namespace testing_support {

// Moves the calling process into a mount namespace of its own and detaches
// /proc there. Meant for a forked child (see forked.hpp): the change lasts
// as long as the process. Returns "" on success, else why it could not.
std::string HideProc();

}  // namespace testing_support
