#include "testing/broken_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

// Waits for `fd` to be readable or the stop pipe to be written; false on stop.
bool waitReadable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    int n = poll(fds, 2, -1);
    if (n < 0) continue;
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Whether `got` holds a request's head and as many bytes after it as its
// Content-Length says.
bool requestComplete(const std::string& got) {
  size_t end = got.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = got.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return true;
  size_t length = std::strtoul(head.c_str() + at + std::strlen("\r\ncontent-length:"), nullptr, 10);
  return got.size() - (end + 4) >= length;
}

}  // namespace

BrokenServer::BrokenServer(std::string answer, Then then)
    : BrokenServer([&answer](int) { return std::move(answer); }, then) {}

BrokenServer::BrokenServer(const std::function<std::string(int port)>& answerFor, Then then) : then_(then) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("broken server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  answer_ = answerFor(port_);
  thread_ = std::thread([this] { serve(); });
}

BrokenServer::~BrokenServer() {
  (void)!write(stopPipe_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string BrokenServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void BrokenServer::serve() {
  std::vector<int> held;
  while (waitReadable(listener_, stopPipe_[0])) {
    int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string head;
    char buf[4096];
    bool stopped = false;
    // The whole request, body included: closing with bytes of it unread
    // would make the kernel reset the connection, and the client would see
    // a reset instead of the cut-short answer the test means.
    while (!requestComplete(head)) {
      if (!waitReadable(conn, stopPipe_[0])) {
        stopped = true;
        break;
      }
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    if (stopped) {
      close(conn);
      break;
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
      ++requests_;
      (void)!send(conn, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
    if (then_ == Then::Stall) {
      held.push_back(conn);
    } else {
      close(conn);
    }
  }
  for (int conn : held) close(conn);
}

}  // namespace testing_support
