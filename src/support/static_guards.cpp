// What the statically linked program must never reach in its C library.
//
// A static glibc answers name, service and user look-ups through the host's
// NSS modules, which it loads with dlopen: on another release that puts
// that release's libnss_*.so, built against another glibc, into our
// process. Names are resolved by c-ares, which reads /etc/hosts and
// /etc/resolv.conf itself, and the program looks up no service or user; but
// OpenSSL's BIO layer and c-ares still refer to glibc's functions for paths
// we do not take, and OpenSSL can load modules named by a configuration
// (which we never let it read).
//
// The program is linked with `--wrap=NAME` for each function below (the
// build takes the names from this file), so every reference to NAME from
// our code and the archives we link lands here instead: a plain failure, as
// if there were no such name, service, user or module, and glibc's
// implementation is not linked at all. Defined only in the program and in
// the test that checks these guards.
#include <dlfcn.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" {

int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** res) {
  *res = nullptr;
  return EAI_FAIL;
}

// Nothing we hand out needs freeing; taking this one too keeps glibc's
// getaddrinfo (which defines both) out of the program.
void __wrap_freeaddrinfo(addrinfo*) {}

int __wrap_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) { return EAI_FAIL; }

hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

int __wrap_gethostbyname_r(const char*, hostent*, char*, size_t, hostent** result, int* h_errnop) {
  *result = nullptr;
  *h_errnop = NO_RECOVERY;
  return ENOENT;
}

hostent* __wrap_gethostbyaddr(const void*, socklen_t, int) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

servent* __wrap_getservbyname(const char*, const char*) { return nullptr; }

int __wrap_getservbyname_r(const char*, const char*, servent*, char*, size_t, servent** result) {
  *result = nullptr;
  return ENOENT;
}

servent* __wrap_getservbyport(int, const char*) { return nullptr; }

int __wrap_getservbyport_r(int, const char*, servent*, char*, size_t, servent** result) {
  *result = nullptr;
  return ENOENT;
}

passwd* __wrap_getpwnam(const char*) {
  errno = ENOENT;
  return nullptr;
}

passwd* __wrap_getpwuid(uid_t) {
  errno = ENOENT;
  return nullptr;
}

int __wrap_getpwnam_r(const char*, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return ENOENT;
}

int __wrap_getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return ENOENT;
}

void* __wrap_dlopen(const char*, int) { return nullptr; }

}  // extern "C"
