#include "testing/raw_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/writer.hpp"

namespace testing_support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

}  // namespace

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool TakesConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return connected;
}

FullListener::FullListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  // A backlog of 0 holds one connection that is not accepted.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 0) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ADD_FAILURE() << "cannot fill a listener's backlog on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
}

FullListener::~FullListener() {
  close(filler_);
  close(fd_);
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() { close(fd_); }

int Listener::accept(const std::atomic<bool>& stop) const {
  while (!stop) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kRawPollMs) == 1) return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

bool ReadRequest(int fd, const std::atomic<bool>& stop, std::string* head) {
  std::string data;
  size_t need = std::string::npos;
  while (!stop) {
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      need = end + 4;
      size_t at = data.find("Content-Length: ");
      if (at != std::string::npos && at < end) need += std::stoul(data.substr(at + 16));
    }
    if (need != std::string::npos && data.size() >= need) {
      *head = data.substr(0, end);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kRawPollMs) != 1) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  return false;
}

ConnectProxy::ConnectProxy() : thread_([this] { run(); }) {}

ConnectProxy::~ConnectProxy() {
  stop_ = true;
  thread_.join();
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<std::string> ConnectProxy::targets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

void ConnectProxy::run() {
  for (int client; (client = listener_.accept(stop_)) >= 0; close(client)) {
    std::string head;
    if (!ReadRequest(client, stop_, &head)) continue;
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(line);
    }
    // Traffic stays on this machine: the only destination is 127.0.0.1.
    const std::string prefix = "CONNECT 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
      support::Writer(client).Write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      continue;
    }
    int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(std::stoi(line.substr(prefix.size())));
    if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      support::Writer(client).Write("HTTP/1.1 200 Connection established\r\n\r\n");
      pump(client, upstream);
    }
    close(upstream);
  }
}

void ConnectProxy::pump(int a, int b) {
  while (!stop_) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(p, 2, kRawPollMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[16384];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) return;
      support::Writer(p[1 - i].fd).Write(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
}

AnswerOnceServer::AnswerOnceServer() : thread_([this] { run(); }) {}

AnswerOnceServer::~AnswerOnceServer() {
  stop_ = true;
  thread_.join();
}

std::string AnswerOnceServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

void AnswerOnceServer::run() {
  for (int conn; (conn = listener_.accept(stop_)) >= 0; close(conn)) {
    std::string head;
    if (!ReadRequest(conn, stop_, &head)) continue;
    ++requests_;
    support::Writer(conn).Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    if (ReadRequest(conn, stop_, &head)) ++requests_;
  }
}

}  // namespace testing_support
