// The global operator new and delete of a test program that watches freed
// blocks (testing/freed_blocks.hpp): every block carries its size, and every
// freed block is scanned while a FreedBlockWatch lives.
#include "testing/freed_blocks.hpp"

void* operator new(std::size_t n) {
  void* p = testing_support::freed_blocks::allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return testing_support::freed_blocks::allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return testing_support::freed_blocks::allocate(n);
}
void operator delete(void* p) noexcept { testing_support::freed_blocks::release(p); }
void operator delete[](void* p) noexcept { testing_support::freed_blocks::release(p); }
void operator delete(void* p, std::size_t) noexcept { testing_support::freed_blocks::release(p); }
void operator delete[](void* p, std::size_t) noexcept { testing_support::freed_blocks::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { testing_support::freed_blocks::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { testing_support::freed_blocks::release(p); }
