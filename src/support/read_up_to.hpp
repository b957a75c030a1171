// Reading a descriptor under a run's context: input that may be secret (a
// key, a form holding one) from a source that may never end or never come.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "support/context.hpp"
#include "support/error.hpp"

namespace support {

// Reads `fd` until its end or until `most` bytes have come, whichever is
// first, handing each piece to `sink`; the buffer a piece was read into is
// wiped once `sink` has it. Where no input is there yet it waits for some (a
// descriptor left non-blocking, a FIFO whose writer has not come), no longer
// than `ctx` lives: the context's error ends the read. Reading stops at
// `most`, never beyond, so a CGI body is read without waiting for an end the
// web server need not send.
Error ReadUpTo(int fd, size_t most, const Context& ctx, const std::function<void(std::string_view)>& sink);

}  // namespace support
