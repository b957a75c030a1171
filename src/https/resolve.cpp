/*
 * Turns a host name into a list of address texts by driving one asynchronous c-ares query to its
 * end on the calling thread. ResolveHost starts the query, then repeats step, which polls the
 * sockets and hands their events to c-ares, until onAnswer marks the shared Answer done. The
 * context and the deadline are looked at before each wait, so a cancelled or late lookup returns
 * early and the Channel's destructor ends the query.
 */
#include "https/resolve.hpp"

#include <arpa/inet.h>
#include <ares.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "https/curl_init.hpp"
#include "support/os_error.hpp"

namespace https {

namespace {

using Clock = std::chrono::steady_clock;

// What the lookup answered; it outlives the channel, whose end may still
// report to it.
struct Answer {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
  bool fault = false;  // the answer could not be kept
};

struct Channel {
  ares_channel channel = nullptr;
  ~Channel() {
    if (channel != nullptr) ares_destroy(channel);
  }
};

// Stays empty for a family other than IPv4 and IPv6, which onAnswer takes as a sign to skip the
// entry.
std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Runs inside c-ares calls, so no exception may leave it: a failed allocation becomes `fault`, and
// the result is freed on that path too.
void onAnswer(void* arg, int status, int, ares_addrinfo* result) noexcept {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  answer->status = status;
  try {
    for (const ares_addrinfo_node* node = result != nullptr ? result->nodes : nullptr; node != nullptr;
         node = node->ai_next) {
      std::string text = addressText(node->ai_addr);
      if (text.empty()) continue;
      if (std::find(answer->addresses.begin(), answer->addresses.end(), text) == answer->addresses.end()) {
        answer->addresses.push_back(std::move(text));
      }
    }
  } catch (...) {
    answer->fault = true;
  }
  if (result != nullptr) ares_freeaddrinfo(result);
}

// Waits for c-ares' sockets, the context and c-ares' own timers, at most
// until `deadline`, and lets c-ares handle what happened.
support::Error step(const support::Context& ctx, ares_channel channel, Clock::time_point deadline) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> fds;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events != 0) fds.push_back({sockets[i], events, 0});
  }
  // The context's descriptor goes behind the first `own` entries, so it ends the wait but is never
  // handed to c-ares.
  size_t own = fds.size();
  if (ctx.wakeFd() >= 0) fds.push_back({ctx.wakeFd(), POLLIN, 0});

  // Both conversions round up, so the wait does not end just short of the deadline and spin:
  // 1500.2 ms left gives 1 s and 501000 us, then a poll timeout of 1501 ms unless a c-ares timer
  // is nearer.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  timeval most{static_cast<time_t>(left.count() / 1000), static_cast<suseconds_t>(left.count() % 1000 * 1000)};
  timeval next{};
  timeval* wait = ares_timeout(channel, &most, &next);
  int timeout = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0 && errno != EINTR) {
    return support::Error::New("waiting for the name servers: " + support::ErrnoText(errno));
  }
  bool handled = false;
  for (size_t i = 0; i < own; ++i) {
    if (fds[i].revents == 0) continue;
    // An error or hang-up counts as readable, so that c-ares reads the socket and meets the
    // failure itself.
    bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    bool writable = (fds[i].revents & POLLOUT) != 0;
    ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    handled = true;
  }
  // c-ares' timers: a question asked again, or given up.
  if (!handled) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  return {};
}

}  // namespace

support::Result<std::vector<std::string>> ResolveHost(const support::Context& ctx, const std::string& host,
                                                       Clock::duration limit) {
  if (support::Error err = ctx.err(); !err.ok()) return err;
  // libcurl's start initialises c-ares too.
  if (support::Error err = InitLibCurl(); !err.ok()) return err;
  Clock::time_point deadline = Clock::now() + limit;
  if (auto ctxDeadline = ctx.deadline(); ctxDeadline && *ctxDeadline < deadline) deadline = *ctxDeadline;

  Answer answer;
  Channel channel;
  if (int status = ares_init(&channel.channel); status != ARES_SUCCESS) {
    return support::Error::New(std::string("cannot start the name lookup: ") + ares_strerror(status));
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(channel.channel, host.c_str(), nullptr, &hints, onAnswer, &answer);
  // c-ares may call onAnswer before ares_getaddrinfo returns, as for a numeric address; the loop
  // is then skipped.
  while (!answer.done) {
    if (support::Error err = ctx.err(); !err.ok()) return err;
    if (Clock::now() >= deadline) {
      // With a limit of 10 s, a context ending in 3 s gives its own deadline error, one ending in
      // 30 s the message below.
      if (ctx.deadline() && *ctx.deadline() <= deadline) return support::ContextDeadlineExceeded();
      return support::Error::New("no answer for " + host + " in time");
    }
    if (support::Error err = step(ctx, channel.channel, deadline); !err.ok()) return err;
  }
  // Comes before the status, which can be success although the list is incomplete.
  if (answer.fault) return support::Error::New("out of memory");
  if (answer.status != ARES_SUCCESS) return support::Error::New(host + ": " + ares_strerror(answer.status));
  if (answer.addresses.empty()) return support::Error::New(host + ": no address");
  return answer.addresses;
}

}  // namespace https
