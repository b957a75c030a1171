// Every descriptor libcurl holds for us is close-on-exec from the start, so
// that no child process (whmapi1 runs while the platform's connection is
// kept alive) could inherit it, whoever starts the child.
#include "https/sockets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "https/curl_init.hpp"
#include "https/transport.hpp"
#include "testing/https_server.hpp"

namespace https {
namespace {

// Far above what these tests open.
constexpr int kHighestDescriptor = 4096;

std::set<int> openDescriptors() {
  std::set<int> fds;
  for (int fd = 0; fd < kHighestDescriptor; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
  }
  return fds;
}

bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The local port of a TCP socket; 0 for anything else.
int localPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

TEST(SocketsTest, ConnectionSocketsAreMadeCloseOnExec) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    curl_sockaddr address{};
    address.family = family;
    address.socktype = SOCK_STREAM;
    address.protocol = IPPROTO_TCP;

    curl_socket_t fd = openSocketCloseOnExec(nullptr, CURLSOCKTYPE_IPCXN, &address);

    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closeOnExec(fd));
    close(fd);
  }
}

TEST(SocketsTest, TheMultiHandlesWakeUpPairIsCloseOnExec) {
  ASSERT_TRUE(InitLibCurl().ok());
  std::set<int> before = openDescriptors();

  CURLM* multi = newMultiHandle();

  ASSERT_NE(multi, nullptr);
  for (int fd : openDescriptors()) {
    if (before.count(fd) == 0) {
      EXPECT_TRUE(closeOnExec(fd)) << "descriptor " << fd;
    }
  }
  curl_multi_cleanup(multi);
}

// After a call, the transport keeps its connection for the next one: none
// of its descriptors may cross an exec meanwhile.
TEST(SocketsTest, NothingATransportKeepsOpenCrossesExec) {
  testing_support::UseTestAuthority();
  testing_support::HttpsServer server;
  std::set<int> before = openDescriptors();
  Transport transport;
  HttpRequest request{"POST", url::Url::parse(server.url("/x")).value(), {}, secret::WipedString("{}")};

  ASSERT_TRUE(transport.RoundTrip(support::Context::Background(), request).ok());

  int kept = 0;
  for (int fd : openDescriptors()) {
    // The server's side of the connection is not the transport's.
    if (before.count(fd) != 0 || localPort(fd) == server.port()) continue;
    EXPECT_TRUE(closeOnExec(fd)) << "descriptor " << fd;
    ++kept;
  }
  EXPECT_GE(kept, 1) << "the connection is kept for the next call";
}

}  // namespace
}  // namespace https
