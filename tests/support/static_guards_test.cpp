// The guards the program is linked with: this test is linked the same way
// (the --wrap list the build takes from the guards' source), so each call
// below by the function's own name reaches the guard, and __real_NAME
// reaches the C library. Every case asks something the C library answers
// here from local files, and the guard must refuse it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

extern "C" {
// These prototypes are written out by hand and must match the C library's own, because the linker
// compares names and not types. The extern "C" block keeps the names unmangled, as --wrap needs. A
// function dropped from the wrap list leaves its __real_ name undefined, so the link fails.
int __real_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**);
// Paired with __real_getaddrinfo, so that a list goes back to the library that allocated it.
void __real_freeaddrinfo(addrinfo*);
int __real_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
hostent* __real_gethostbyname(const char*);
int __real_gethostbyname_r(const char*, hostent*, char*, size_t, hostent**, int*);
hostent* __real_gethostbyaddr(const void*, socklen_t, int);
servent* __real_getservbyname(const char*, const char*);
int __real_getservbyname_r(const char*, const char*, servent*, char*, size_t, servent**);
servent* __real_getservbyport(int, const char*);
int __real_getservbyport_r(int, const char*, servent*, char*, size_t, servent**);
passwd* __real_getpwnam(const char*);
passwd* __real_getpwuid(uid_t);
int __real_getpwnam_r(const char*, passwd*, char*, size_t, passwd**);
int __real_getpwuid_r(uid_t, passwd*, char*, size_t, passwd**);
void* __real_dlopen(const char*, int);
}

namespace {

// One question put to the guard and to the C library; each returns true
// when it was answered.
struct Case {
  std::string name;
  // Expected to return false, since the call goes through the wrapped name.
  std::function<bool()> guarded;
  // Expected to return true and run first: a refusal means something only if the same question has
  // an answer here.
  std::function<bool()> real;
};

sockaddr_in loopback() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(443);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Takes the lookup and its matching release together, so guarded and real memory handling never
// mix.
bool addressAnswered(int (*lookup)(const char*, const char*, const addrinfo*, addrinfo**),
                     void (*release)(addrinfo*)) {
  // Starts as null so that a lookup which refuses without touching it leaves nothing to release.
  addrinfo* result = nullptr;
  int rc = lookup("localhost", "443", nullptr, &result);
  if (result != nullptr) release(result);
  return rc == 0;
}

bool nameAnswered(int (*lookup)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int)) {
  sockaddr_in addr = loopback();
  char host[256];
  char service[64];
  // With both numeric flags the library only formats the address and port, with no name lookup, so
  // the real call does not depend on a hosts file.
  return lookup(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV) == 0;
}

// The reentrant lookups can return zero and still find no entry, so an answer needs both a zero
// return and a non-null result.
bool hostAnswered(int (*lookup)(const char*, hostent*, char*, size_t, hostent**, int*)) {
  hostent entry{};
  hostent* result = nullptr;
  int herr = 0;
  // Holds the strings and arrays that the entry points to. If it were too small, the call would
  // fail with ERANGE and look like a refusal.
  char buffer[4096];
  return lookup("localhost", &entry, buffer, sizeof buffer, &result, &herr) == 0 && result != nullptr;
}

bool hostByAddressAnswered(hostent* (*lookup)(const void*, socklen_t, int)) {
  in_addr addr{htonl(INADDR_LOOPBACK)};
  return lookup(&addr, sizeof addr, AF_INET) != nullptr;
}

bool serviceByNameAnswered(int (*lookup)(const char*, const char*, servent*, char*, size_t, servent**)) {
  servent entry{};
  servent* result = nullptr;
  char buffer[1024];
  return lookup("https", "tcp", &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr;
}

bool serviceByPortAnswered(int (*lookup)(int, const char*, servent*, char*, size_t, servent**)) {
  servent entry{};
  servent* result = nullptr;
  char buffer[1024];
  // The port is passed in network byte order. On a little-endian machine a plain 443 would ask for
  // port 47873 (0xBB01).
  return lookup(htons(443), "tcp", &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr;
}

// Key is the user name or the uid, the one parameter in which the two lookups differ. The callers
// name it explicitly, because a literal 0 would be deduced as int and clash with uid_t.
template <typename Key>
bool userAnswered(int (*lookup)(Key, passwd*, char*, size_t, passwd**), Key key) {
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  return lookup(key, &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr;
}

bool loaded(void* (*load)(const char*, int)) {
  // RTLD_NOLOAD gives a handle only for a library already in the process, so nothing new is
  // mapped. The handle still counts as a reference, which dlclose gives back.
  void* library = load("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

TEST(StaticGuardsTest, RefuseWhatTheCLibraryWouldLookUpOrLoad) {
  // Passing a function by name is a symbol reference like a call, so --wrap redirects these
  // pointers too. The lookups that return a pointer to static storage are compared in place, as
  // there is nothing to free.
  const std::vector<Case> cases = {
      {"getaddrinfo", [] { return addressAnswered(getaddrinfo, freeaddrinfo); },
       [] { return addressAnswered(__real_getaddrinfo, __real_freeaddrinfo); }},
      {"getnameinfo", [] { return nameAnswered(getnameinfo); }, [] { return nameAnswered(__real_getnameinfo); }},
      {"gethostbyname", [] { return gethostbyname("localhost") != nullptr; },
       [] { return __real_gethostbyname("localhost") != nullptr; }},
      {"gethostbyname_r", [] { return hostAnswered(gethostbyname_r); },
       [] { return hostAnswered(__real_gethostbyname_r); }},
      {"gethostbyaddr", [] { return hostByAddressAnswered(gethostbyaddr); },
       [] { return hostByAddressAnswered(__real_gethostbyaddr); }},
      {"getservbyname", [] { return getservbyname("https", "tcp") != nullptr; },
       [] { return __real_getservbyname("https", "tcp") != nullptr; }},
      {"getservbyname_r", [] { return serviceByNameAnswered(getservbyname_r); },
       [] { return serviceByNameAnswered(__real_getservbyname_r); }},
      {"getservbyport", [] { return getservbyport(htons(443), "tcp") != nullptr; },
       [] { return __real_getservbyport(htons(443), "tcp") != nullptr; }},
      {"getservbyport_r", [] { return serviceByPortAnswered(getservbyport_r); },
       [] { return serviceByPortAnswered(__real_getservbyport_r); }},
      {"getpwnam", [] { return getpwnam("root") != nullptr; }, [] { return __real_getpwnam("root") != nullptr; }},
      {"getpwuid", [] { return getpwuid(0) != nullptr; }, [] { return __real_getpwuid(0) != nullptr; }},
      {"getpwnam_r", [] { return userAnswered<const char*>(getpwnam_r, "root"); },
       [] { return userAnswered<const char*>(__real_getpwnam_r, "root"); }},
      {"getpwuid_r", [] { return userAnswered<uid_t>(getpwuid_r, 0); },
       [] { return userAnswered<uid_t>(__real_getpwuid_r, 0); }},
      {"dlopen", [] { return loaded(dlopen); }, [] { return loaded(__real_dlopen); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An expectation and not an assertion, so one unanswerable case does not hide the results of
    // those after it.
    EXPECT_TRUE(c.real()) << "the C library cannot answer this question here; the case proves nothing";
    EXPECT_FALSE(c.guarded());
  }
}

}  // namespace
