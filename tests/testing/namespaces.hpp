// Entering namespaces of one's own, as root or as anybody.
#pragma once

#include <string>

namespace testing_support {

// unshare(flags) for this process. Without the right to do it directly
// (not root), the same inside a new user namespace in which this process is
// root, so files keep their owner and mounts are allowed. Returns "" on
// success, else why neither worked.
std::string UnshareAsRoot(int flags);

}  // namespace testing_support
