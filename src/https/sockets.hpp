// libcurl's descriptors, close-on-exec from the moment they exist.
//
// The token is made by a child process (whmapi1) while the connection to
// the platform stays open for the key delivery: a descriptor that crossed
// exec would hand that child the TLS connection. The process runner closes
// what a child could inherit; these make sure there is nothing to close.
//
// c-ares, libcurl's resolver here, needs nothing of ours: it marks each of
// its sockets close-on-exec right after making it (on the one thread of
// this program no exec can come between) and closes them all once no query
// is left; it reads its configuration files with fopen and closes them
// before returning.
#pragma once

#include <curl/curl.h>

namespace https {

// For CURLOPT_OPENSOCKETFUNCTION: the socket libcurl asks for, made with
// SOCK_CLOEXEC. Every connection libcurl opens (to a server or a proxy)
// comes from here.
curl_socket_t openSocketCloseOnExec(void* unused, curlsocktype purpose, curl_sockaddr* address) noexcept;

// curl_multi_init(). libcurl makes a socket pair in every multi handle to
// wake its poll, with socketpair(2), no close-on-exec flag and no hook to
// ask for one; the program is linked with socketpair wrapped (see
// sockets.cpp), so that pair, like every other, is close-on-exec from the
// moment it exists. nullptr when libcurl could not make the handle.
CURLM* newMultiHandle();

}  // namespace https
