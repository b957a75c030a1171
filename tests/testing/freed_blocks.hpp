// Looks into every block of memory the program frees, for pieces of a secret
// that nobody wiped.
//
// A test program that uses it links testing/freed_blocks.cpp, which replaces
// the global operator new and delete (all but the over-aligned forms) of the
// whole program (tests/CMakeLists.txt: FREED_BLOCKS). Each block carries its
// size in a header of its own, so a block is scanned whole however it is
// freed. Scanning happens only while a FreedBlockWatch lives.
#pragma once

#include <string.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

namespace testing_support {

// Counts, while it lives, the freed blocks that still hold a piece of
// `secret`: any kPiece bytes of it that start at a multiple of kPiece, so that
// every run of 2 * kPiece - 1 or more of its bytes is found. `secret` must
// outlive the watch and stay out of memory that anything frees (a literal),
// and be at least 2 * kPiece bytes long. One watch at a time.
class FreedBlockWatch {
 public:
  static constexpr std::size_t kPiece = 8;

  explicit FreedBlockWatch(std::string_view secret);
  FreedBlockWatch(const FreedBlockWatch&) = delete;
  FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;
  ~FreedBlockWatch();

  int unwiped() const;
};

namespace freed_blocks {

inline std::atomic<const char*> gSecret{nullptr};
inline std::atomic<std::size_t> gSecretSize{0};
inline std::atomic<int> gUnwiped{0};

// Keeps the block's size in front of it, in a header as aligned as the
// block itself must be.
constexpr std::size_t kHeader = alignof(std::max_align_t);

inline void* allocate(std::size_t n) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (block == nullptr) return nullptr;
  memcpy(block, &n, sizeof n);
  return block + kHeader;
}

inline bool holdsPiece(const void* data, std::size_t n, const char* secret, std::size_t size) {
  for (std::size_t at = 0; at + FreedBlockWatch::kPiece <= size; at += FreedBlockWatch::kPiece) {
    if (memmem(data, n, secret + at, FreedBlockWatch::kPiece) != nullptr) return true;
  }
  return false;
}

inline void release(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  std::size_t n = 0;
  memcpy(&n, block, sizeof n);
  const char* secret = gSecret.load();
  if (secret != nullptr && holdsPiece(p, n, secret, gSecretSize.load())) ++gUnwiped;
  std::free(block);
}

}  // namespace freed_blocks

inline FreedBlockWatch::FreedBlockWatch(std::string_view secret) {
  freed_blocks::gUnwiped = 0;
  freed_blocks::gSecretSize = secret.size();
  freed_blocks::gSecret = secret.data();
}

inline FreedBlockWatch::~FreedBlockWatch() { freed_blocks::gSecret = nullptr; }

inline int FreedBlockWatch::unwiped() const { return freed_blocks::gUnwiped.load(); }

}  // namespace testing_support
