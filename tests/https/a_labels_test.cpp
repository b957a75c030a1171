/*
 * Checks how host names are turned into their ASCII form, label by label, and that bytes which are
 * not UTF-8 give an error instead of a name. ASCII labels must come back unchanged, capitals
 * included.
 */
#include "https/a_labels.hpp"

#include <gtest/gtest.h>

#include <string>

namespace https {
namespace {

TEST(ALabelsTest, EncodesEachLabelThatIsNotAscii) {
  struct Case {
    const char* name;
    const char* host;
    const char* aLabels;
  };
  const Case cases[] = {
      {"ASCII as it is", "WHM.Example.com", "WHM.Example.com"},
      {"one label", "bücher.example", "xn--bcher-kva.example"},
      {"every label", "bücher.bücher", "xn--bcher-kva.xn--bcher-kva"},
      {"nothing but one code point", "ü.example", "xn--tda.example"},
      {"hyphens kept", "a-ü-b.example", "xn--a--b-1ra.example"},
      {"Chinese, no ASCII at all", "他们为什么不说中文.example", "xn--ihqwcrb4cv8a8dqg056pqjye.example"},
      {"Czech, several of them", "Pročprostěnemluvíčesky", "xn--Proprostnemluvesky-uyb24dma41a"},
      {"a trailing dot", "bücher.example.", "xn--bcher-kva.example."},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::string> encoded = ALabels(c.host);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    EXPECT_EQ(encoded.value(), c.aLabels);
  }
}

TEST(ALabelsTest, RefusesTextThatIsNotUtf8) {
  // The first literal is split because "c" is a hex digit and would otherwise join the \xfc
  // escape. The others are a lead byte with nothing after it, an overlong form, a surrogate and a
  // value past U+10FFFF.
  const char* const hosts[] = {"b\xfc" "cher.example", "\xc3", "\xc0\xafx.example", "\xed\xa0\x80.example",
                               "\xf4\x90\x80\x80.example"};
  for (const char* host : hosts) {
    SCOPED_TRACE(host);
    support::Result<std::string> encoded = ALabels(host);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().message(), "the host name is not UTF-8 text");
  }
}

}  // namespace
}  // namespace https
