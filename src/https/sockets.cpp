#include "https/sockets.hpp"

#include <sys/socket.h>

namespace https {

curl_socket_t openSocketCloseOnExec(void*, curlsocktype, curl_sockaddr* address) noexcept {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

CURLM* newMultiHandle() { return curl_multi_init(); }

}  // namespace https

// Every link of the core library wraps socketpair(2) (see CMakeLists.txt):
// each pair is made close-on-exec at once, with no window in which a child
// could inherit it and no guessing which descriptors libcurl took; a probe
// of the lowest free numbers would guess wrong as soon as another thread
// opens a descriptor in between.
extern "C" int __real_socketpair(int domain, int type, int protocol, int sv[2]);
extern "C" int __wrap_socketpair(int domain, int type, int protocol, int sv[2]) {
  return __real_socketpair(domain, type | SOCK_CLOEXEC, protocol, sv);
}
