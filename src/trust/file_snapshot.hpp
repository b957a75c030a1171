// A regular file's content, read once into memory of our own.
//
// For a file that others may rewrite while the program runs, as a bundle of
// trusted authorities is (`cat a b > bundle`, a package update): a copy
// stays as it was read, where a mapping of the file would show the new
// content in the middle of a use, and fault with SIGBUS where a file cut
// short in place now ends.
#pragma once

#include <string>

#include "support/error.hpp"

namespace trust {

// The content of the regular file at `path`, as one view of it: when the
// file changes while it is read (its size or times differ afterwards), it
// is read again, a few times at most. The file is opened without blocking,
// so that a FIFO or a device named there is refused at once instead of
// waited on. Fails, naming the path, when it cannot be opened or read, is
// not a regular file, or does not stay the same for one whole read.
support::Result<std::string> ReadSnapshot(const std::string& path);

}  // namespace trust
