// An allocator that overwrites every block with zeros before it frees it.
//
// For containers whose elements may hold secret bytes, such as the JSON trees
// that carry a token: whatever a container frees (a buffer it outgrew, the
// storage of an element it erased, its last buffer as it dies) is wiped
// first, so no secret is left behind in memory the program no longer owns.
// Bytes kept inside an object itself (the short-text buffer of a
// std::basic_string) are the container's to wipe, not the allocator's.
#pragma once

#include <string.h>

#include <cstddef>
#include <memory>

namespace secret {

template <typename T>
class WipingAllocator {
 public:
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit by design

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    // explicit_bzero, unlike memset, is never dropped as a dead store.
    explicit_bzero(static_cast<void*>(p), n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  // Stateless: any one frees what another allocated.
  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace secret
