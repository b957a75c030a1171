// src/terminal/ owns the terminal: the is-a-terminal test and a line read
// without echo, with the attributes put back on every path. It uses secret/
// (the line is kept in wiped memory) and support/.
//
// The terminal: the is-a-terminal test and a line read without echo.
#pragma once

#include <cstddef>

#include "secret/wiped_string.hpp"
#include "support/error.hpp"

namespace terminal {

// True when the terminal attributes of `fd` can be read (TCGETS succeeds).
bool IsTerminal(int fd);

// Clears O_NONBLOCK on `fd` when it is set, so byte reads wait for input.
support::Error SetBlocking(int fd);

// Reads one line from the terminal `fd` with echo off.
//
// For the read, echo is off and canonical input, the signal keys and CR to
// LF translation are on; the saved attributes come back afterwards, on every
// path. Bytes are read one at a time: backspace (0x08) drops the last byte,
// line feed ends the line and is not kept, carriage return is dropped. An
// empty read ends the line, or gives the error "EOF" when nothing was
// collected. When SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives during the read
// the attributes are restored and the signal then takes its default action,
// so echo is never left off.
//
// A line longer than `limit` bytes is an error that names the limit: the
// rest of it is still read and dropped up to its end, so that nothing of
// it is left for whoever reads the terminal next.
//
// The line is collected in `line`, which is cleared first; a line refused as
// too long leaves it empty.
support::Error ReadLineNoEcho(int fd, secret::WipedString& line, std::size_t limit);

}  // namespace terminal
