// The wiping allocator, watched from operator delete: no block a container
// frees through it still holds the bytes it held, on growth or at its end.
#include "secret/wiping_allocator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "testing/freed_blocks.hpp"

namespace secret {
namespace {

using testing_support::FreedBlockWatch;

// At 47 characters it is too long for the usual internal buffer of a string, so the string cases
// allocate through their allocator.
constexpr std::string_view kAllocatorSecret = "allocator secret 4Tg8Wq1Zr6Ym3Hx9Lc2Vn7Bd5Kp0Sj";

template <typename T>
using WipedVector = std::vector<T, WipingAllocator<T>>;
using WipedBasicString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

TEST(WipingAllocator, NoBlockItFreesHoldsWhatItHeld) {
  struct Case {
    const char* name;
    std::function<void()> run;
    // True expects no unwiped block at all; false expects at least one, which shows that the watch
    // can see a leak.
    bool wiped;
  };
  const Case cases[] = {
      {"a vector growing byte by byte",
       [] {
         WipedVector<char> bytes;
         for (char c : kAllocatorSecret) bytes.push_back(c);
       },
       true},
      {"a vector shrunk to fit",
       [] {
         WipedVector<char> bytes(kAllocatorSecret.begin(), kAllocatorSecret.end());
         // The reserve moves the 47 bytes into a block for at least 188, freeing the first. The
         // shrink is a request that a library may ignore; when honoured, it frees the large block
         // as well.
         bytes.reserve(4 * kAllocatorSecret.size());
         bytes.shrink_to_fit();
       },
       true},
      {"a string growing byte by byte",
       [] {
         WipedBasicString text;
         for (char c : kAllocatorSecret) text.push_back(c);
       },
       true},
      {"strings inside a growing vector, moved when it grows",
       [] {
         // Growth moves the strings to a new array and frees the old one, while their text stays
         // in separate buffers. Both kinds of block go through the wiping allocator.
         WipedVector<WipedBasicString> texts;
         for (int i = 0; i < 20; ++i) texts.emplace_back(kAllocatorSecret);
       },
       true},
      {"a node container, rebound to its nodes",
       [] {
         // A list allocates nodes and not bare elements, so the allocator must convert to one for
         // another type. In the second list the nodes hold string objects, whose text has blocks
         // of its own.
         std::list<char, WipingAllocator<char>> bytes(kAllocatorSecret.begin(), kAllocatorSecret.end());
         std::list<WipedBasicString, WipingAllocator<WipedBasicString>> texts(3, WipedBasicString(kAllocatorSecret));
       },
       true},
      // What the watch sees without the allocator.
      {"the standard allocator leaves the bytes",
       [] {
         std::string text;
         for (char c : kAllocatorSecret) text.push_back(c);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case keeps the blocks freed by one case out of the count of the next.
    FreedBlockWatch watch(kAllocatorSecret);
    c.run();
    if (c.wiped) {
      EXPECT_EQ(watch.unwiped(), 0);
    } else {
      EXPECT_GT(watch.unwiped(), 0);
    }
  }
}

}  // namespace
}  // namespace secret
