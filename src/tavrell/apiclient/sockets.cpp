#include "tavrell/apiclient/sockets.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace apiclient {

namespace {

bool isUnixSocketWithoutCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) return false;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

}  // namespace

curl_socket_t openSocketCloseOnExec(void*, curlsocktype, curl_sockaddr* address) noexcept {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

CURLM* newMultiHandle() {
  // socketpair(2) takes the two lowest free descriptors. Nothing else opens
  // one between this probe and libcurl's pair: the program has one thread,
  // and making a multi handle opens nothing but the pair.
  int probe[2] = {-1, -1};
  bool probed = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, probe) == 0;
  if (probed) {
    close(probe[0]);
    close(probe[1]);
  }
  CURLM* multi = curl_multi_init();
  if (multi != nullptr && probed) {
    for (int fd : probe) {
      if (isUnixSocketWithoutCloseOnExec(fd)) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  return multi;
}

}  // namespace apiclient
