#include "https/randomness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/fd.hpp"
#include "support/os_error.hpp"

namespace https {
namespace {

// How long the seed source waits for the kernel's pool to be seeded. A
// server that has run a while has it at once; OpenSSL's own wait has no end.
constexpr std::chrono::seconds kPoolWait(10);

constexpr char kProviderName[] = "tavrell-seed";
constexpr char kSeedSourceName[] = "TAVRELL-SEED";

// Why the seed source last failed, "" when it never did. OpenSSL asks for
// seeds from one thread here, under its own lock.
std::string& seedFailure() {
  static std::string failure;
  return failure;
}

bool kernelHasGetrandom() {
  unsigned char byte = 0;
  // Asking for nothing, without blocking: only whether the call exists.
  return syscall(SYS_getrandom, &byte, 0, 0x1 /* GRND_NONBLOCK */) >= 0 || errno != ENOSYS;
}

std::string reportedVersion() {
  utsname system{};
  return uname(&system) == 0 ? system.release : "unknown";
}

// OpenSSL's own test of the reported version: it reads /dev/urandom
// without getrandom only for Linux before 4.8.
bool versionKeepsOpensslFromUrandom(const std::string& version) {
  char* rest = nullptr;
  long major = std::strtol(version.c_str(), &rest, 10);
  long minor = *rest == '.' ? std::strtol(rest + 1, nullptr, 10) : 0;
  return major > 4 || (major == 4 && minor >= 8);
}

// Waits, once, for /dev/random to be readable.
support::Error waitForSeededPool() {
  static bool seeded = false;
  if (seeded) return {};
  support::Fd random(open("/dev/random", O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (random.get() < 0) return support::PathError("open", "/dev/random", errno);
  auto deadline = std::chrono::steady_clock::now() + kPoolWait;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return support::Error::New("/dev/random did not become readable within " + std::to_string(kPoolWait.count()) +
                                 " seconds: the kernel's pool is not seeded yet");
    }
    pollfd readable{random.get(), POLLIN, 0};
    int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return support::PathError("poll", "/dev/random", errno);
  }
  seeded = true;
  return {};
}

bool fill(unsigned char* out, size_t size) {
  if (support::Error err = waitForSeededPool(); !err.ok()) {
    seedFailure() = err.message();
    return false;
  }
  support::Fd urandom(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (urandom.get() < 0) {
    seedFailure() = support::PathError("open", "/dev/urandom", errno).message();
    return false;
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = read(urandom.get(), out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      seedFailure() = support::PathError("read", "/dev/urandom", n < 0 ? errno : EIO).message();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The seed source, as OpenSSL's providers define one (its own "SEED-SRC"
// is the model): a random generator without state of its own whose parent
// role is to give seeds.
int seedState = EVP_RAND_STATE_UNINITIALISED;

void* newSeedSource(void*, void* parent, const OSSL_DISPATCH*) { return parent == nullptr ? &seedState : nullptr; }
void freeSeedSource(void*) {}
int instantiate(void*, unsigned, int, const unsigned char*, size_t, const OSSL_PARAM*) {
  seedState = EVP_RAND_STATE_READY;
  return 1;
}
int uninstantiate(void*) {
  seedState = EVP_RAND_STATE_UNINITIALISED;
  return 1;
}
int generate(void*, unsigned char* out, size_t size, unsigned, int, const unsigned char*, size_t) {
  return fill(out, size) ? 1 : 0;
}
int reseed(void*, int, const unsigned char*, size_t, const unsigned char*, size_t) { return 1; }
int succeed(void*) { return 1; }
void nothing(void*) {}

const OSSL_PARAM* gettableParams(void*, void*) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_RAND_PARAM_STATE, nullptr),
      OSSL_PARAM_uint(OSSL_RAND_PARAM_STRENGTH, nullptr),
      OSSL_PARAM_size_t(OSSL_RAND_PARAM_MAX_REQUEST, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

int getParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STATE);
  if (p != nullptr && OSSL_PARAM_set_int(p, seedState) == 0) return 0;
  p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STRENGTH);
  if (p != nullptr && OSSL_PARAM_set_uint(p, 1024) == 0) return 0;
  p = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_MAX_REQUEST);
  if (p != nullptr && OSSL_PARAM_set_size_t(p, 128) == 0) return 0;
  return 1;
}

size_t getSeed(void*, unsigned char** out, int entropy, size_t minSize, size_t maxSize, int, const unsigned char*,
               size_t) {
  // Full entropy: as many bytes as bits asked for, over eight.
  size_t size = std::max(minSize, (static_cast<size_t>(entropy) + 7) / 8);
  if (size > maxSize) return 0;
  auto* seed = static_cast<unsigned char*>(OPENSSL_secure_malloc(size));
  if (seed == nullptr) return 0;
  if (!fill(seed, size)) {
    OPENSSL_secure_clear_free(seed, size);
    return 0;
  }
  *out = seed;
  return size;
}

void clearSeed(void*, unsigned char* seed, size_t size) { OPENSSL_secure_clear_free(seed, size); }

template <typename F>
void (*function(F* f))() {
  return reinterpret_cast<void (*)()>(f);
}

const OSSL_DISPATCH kSeedSourceFunctions[] = {
    {OSSL_FUNC_RAND_NEWCTX, function(newSeedSource)},
    {OSSL_FUNC_RAND_FREECTX, function(freeSeedSource)},
    {OSSL_FUNC_RAND_INSTANTIATE, function(instantiate)},
    {OSSL_FUNC_RAND_UNINSTANTIATE, function(uninstantiate)},
    {OSSL_FUNC_RAND_GENERATE, function(generate)},
    {OSSL_FUNC_RAND_RESEED, function(reseed)},
    {OSSL_FUNC_RAND_ENABLE_LOCKING, function(succeed)},
    {OSSL_FUNC_RAND_LOCK, function(succeed)},
    {OSSL_FUNC_RAND_UNLOCK, function(nothing)},
    {OSSL_FUNC_RAND_GETTABLE_CTX_PARAMS, function(gettableParams)},
    {OSSL_FUNC_RAND_GET_CTX_PARAMS, function(getParams)},
    {OSSL_FUNC_RAND_VERIFY_ZEROIZATION, function(succeed)},
    {OSSL_FUNC_RAND_GET_SEED, function(getSeed)},
    {OSSL_FUNC_RAND_CLEAR_SEED, function(clearSeed)},
    {0, nullptr},
};

const OSSL_ALGORITHM kAlgorithms[] = {
    {kSeedSourceName, "provider=tavrell-seed", kSeedSourceFunctions, "/dev/urandom once /dev/random is readable"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM* queryOperation(void*, int operation, int* noCache) {
  *noCache = 0;
  return operation == OSSL_OP_RAND ? kAlgorithms : nullptr;
}

int initProvider(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** context) {
  static const OSSL_DISPATCH provider[] = {
      {OSSL_FUNC_PROVIDER_QUERY_OPERATION, function(queryOperation)},
      {0, nullptr},
  };
  *out = provider;
  *context = &seedState;
  return 1;
}

// Ours in OpenSSL's place. Loading any provider by name stops OpenSSL from
// loading its default one by itself, so that one is loaded too (built in:
// no module is read).
bool useOwnSeedSource() {
  return OSSL_PROVIDER_add_builtin(nullptr, kProviderName, initProvider) == 1 &&
         OSSL_PROVIDER_load(nullptr, kProviderName) != nullptr && OSSL_PROVIDER_load(nullptr, "default") != nullptr &&
         RAND_set_seed_source_type(nullptr, kSeedSourceName, nullptr) == 1;
}

std::string opensslReason() {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : "no reason given";
}

}  // namespace

support::Error SeedRandomness() {
  const std::string failed = "OpenSSL cannot seed its random generator: ";
  std::string situation;
  if (!kernelHasGetrandom()) {
    std::string version = reportedVersion();
    situation = "this kernel has no getrandom system call";
    if (versionKeepsOpensslFromUrandom(version)) {
      situation += ", and the version it reports (" + version + ") keeps OpenSSL from its /dev/urandom fallback";
      if (!useOwnSeedSource()) return support::Error::New(failed + situation + ": " + opensslReason());
    }
  }
  if (RAND_status() == 1) return {};
  std::string reason = seedFailure().empty() ? opensslReason() : seedFailure();
  ERR_clear_error();
  return support::Error::New(failed + (situation.empty() ? "" : situation + "; ") + reason);
}

}  // namespace https
