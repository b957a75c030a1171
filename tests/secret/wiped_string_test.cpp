// Secret text in wiped memory: what it holds, where it keeps it, and that no
// buffer it lets go still holds a piece of it (watched from operator delete).
#include "secret/wiped_string.hpp"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <string_view>

#include "testing/freed_blocks.hpp"

namespace secret {
namespace {

using testing_support::FreedBlockWatch;

// Fifty characters, well past what a std::string usually keeps inside itself, so a plain string of
// it has to use heap buffers that the watch can see.
constexpr std::string_view kSecret = "wiped string secret 7Hq2Lp9Xz4Vb8Nm3Kc6Jd1Fs5Gt0Rw";

// True when the bytes of `text` lie inside the object `s` itself.
bool storedInside(const WipedString& s) {
  // std::less orders unrelated pointers consistently, which the built-in < does not promise. The
  // text counts as inside when its address is in the half-open range from `self` to `self + sizeof
  // s`.
  const char* self = reinterpret_cast<const char*>(&s);
  const char* data = s.view().data();
  return !(std::less<const char*>()(data, self) || std::greater_equal<const char*>()(data, self + sizeof s));
}

// Scans the raw bytes of the object, so it also finds leftovers that view() no longer shows.
bool objectHolds(const WipedString& s, std::string_view text) {
  return memmem(&s, sizeof s, text.data(), text.size()) != nullptr;
}

// Every case keeps its strings local to `run`, so their last buffers are freed before the count is
// read, along with those dropped on the way.
TEST(WipedString, NoBufferItLetsGoHoldsTheText) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"growing byte by byte",
       [] {
         WipedString s;
         for (char c : kSecret) s.push_back(c);
         EXPECT_EQ(s.view(), kSecret);
       }},
      {"growing by pieces of every size",
       [] {
         WipedString s;
         // The pieces are 1, 2, 3... bytes long and start at 0, 1, 3, 6, 10 and so on. The tenth
         // starts at 45 and asks for 10 bytes; substr cuts it to the 5 that are left.
         for (std::size_t at = 0, n = 1; at < kSecret.size(); at += n, ++n) s.append(kSecret.substr(at, n));
         EXPECT_EQ(s.view(), kSecret);
       }},
      {"taking over a std::string, whose buffer is wiped",
       [] {
         std::string plain(kSecret);
         WipedString s(std::move(plain));
         EXPECT_EQ(s.view(), kSecret);
         EXPECT_TRUE(plain.empty());  // NOLINT: the constructor leaves it empty
       }},
      {"copied, and the copy grown",
       [] {
         WipedString a(kSecret);
         WipedString b = a;
         // The copy grows from 50 to 100 bytes, and `a` must keep its own text while that happens.
         b.append(kSecret);
         EXPECT_EQ(a.view(), kSecret);
       }},
      {"assigned over, by copy and by move",
       [] {
         WipedString a(kSecret);
         WipedString b(kSecret.substr(0, 20));
         // Here 50 bytes are replaced by 20, so the tail of the old text must not survive in
         // whatever buffer is kept or freed. The move below puts the same demand on `c`.
         a = b;
         WipedString c(kSecret);
         c = std::move(b);
         EXPECT_EQ(a.view(), kSecret.substr(0, 20));
         EXPECT_EQ(c.view(), kSecret.substr(0, 20));
       }},
      {"cleared and filled again",
       [] {
         WipedString s(kSecret);
         s.clear();
         EXPECT_TRUE(s.empty());
         s.append(kSecret.substr(0, 10));
       }},
      {"shortened from the end and grown again",
       [] {
         WipedString s(kSecret);
         while (s.size() > 3) s.pop_back();
         // The text shrinks from 50 bytes to 3 and then grows to 53, so bytes given up by
         // pop_back() must be gone as well as those in a buffer that is outgrown.
         s.append(kSecret);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The watch has to exist before the case runs, since it counts blocks as they are freed.
    FreedBlockWatch watch(kSecret);
    c.run();
    EXPECT_EQ(watch.unwiped(), 0);
  }
}

// What the watch above sees when nobody wipes.
TEST(WipedString, TheWatchSeesAPlainStringsBuffers) {
  // A control: if this count were 0, the zeros expected above would prove nothing.
  FreedBlockWatch watch(kSecret);
  {
    // The inner scope ends the string before the count is read, so its final buffer is freed under
    // the watch too.
    std::string plain;
    for (char c : kSecret) plain.push_back(c);
  }
  EXPECT_GT(watch.unwiped(), 0);
}

TEST(WipedString, EvenAShortTextLivesOutsideTheObject) {
  struct Case {
    const char* name;
    std::function<WipedString()> make;
  };
  // The capacity of an empty std::string is the longest text it holds without allocating, 15 bytes
  // in libstdc++, so that case sits right at the boundary.
  const Case cases[] = {
      {"one byte", [] { return WipedString("k"); }},
      {"one byte appended", [] {
         WipedString s;
         s.push_back('k');
         return s;
       }},
      {"as long as a std::string holds inside itself",
       [] { return WipedString(kSecret.substr(0, std::string().capacity())); }},
      {"a copy of a short text",
       [] {
         WipedString s("key");
         return WipedString(s);
       }},
      {"a short std::string taken over", [] { return WipedString(std::string("key")); }},
      {"filled again after a move",
       [] {
         WipedString s("first");
         WipedString t = std::move(s);
         s.append("key");  // NOLINT: a moved-from value is empty and usable
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WipedString s = c.make();
    // An empty result would make the check on the next line say nothing about where text is kept.
    EXPECT_FALSE(s.empty());
    EXPECT_FALSE(storedInside(s));
  }
}

TEST(WipedString, AMovedFromValueHoldsNothing) {
  const std::string_view shortText = "key";
  WipedString a(shortText);
  WipedString b(std::move(a));
  EXPECT_EQ(b.view(), shortText);
  EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is defined: empty
  // empty() speaks for the length alone; this looks for the old bytes in the object itself.
  EXPECT_FALSE(objectHolds(a, shortText));

  WipedString c;
  c = std::move(b);
  EXPECT_EQ(c.view(), shortText);
  EXPECT_TRUE(b.empty());  // NOLINT
  EXPECT_FALSE(objectHolds(b, shortText));
}

TEST(WipedString, AppendsPartsOfItself) {
  WipedString s("abc");
  // The argument points into the buffer that append may have to replace, so the source bytes must
  // stay readable until they are copied. Five doublings take 3 bytes to 96.
  for (int i = 0; i < 5; ++i) s.append(s.view());
  EXPECT_EQ(s.size(), 3u * 32);
  EXPECT_EQ(s.view().substr(0, 9), "abcabcabc");
  // Appends "bc", bytes 1 and 2 of the string's own text, so the end reads "abc" followed by "bc".
  s.append(s.view().substr(1, 2));
  EXPECT_EQ(s.view().substr(s.size() - 5), "abcbc");
}

TEST(WipedString, ShowsItsTextAsAStringWithItsEnd) {
  // The explicit length keeps the zero byte inside the text; built from the bare literal, the view
  // would stop after "a".
  WipedString s(std::string_view("a\0b", 3));
  EXPECT_EQ(s.str(), std::string("a\0b", 3));
  // Index 3 is one past the three bytes of text, where a C string needs its terminator.
  EXPECT_EQ(s.str().c_str()[3], '\0');
  s.pop_back();
  EXPECT_EQ(s.str(), std::string("a\0", 2));
  EXPECT_EQ(WipedString().str(), "");
}

}  // namespace
}  // namespace secret
