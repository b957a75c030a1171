// Looking for secrets in what a run showed.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace testing_support {

// `text` with the hexadecimal digits of each "%XX" in lower case, as some
// writers percent-encode.
inline std::string LowerHex(std::string text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    text[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    text[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
  }
  return text;
}

// The forms a secret could be shown in: as it is, form-encoded as in a
// query (with hexadecimal digits of either case), and escaped as inside a
// JSON string.
inline std::vector<std::string> ShownForms(const std::string& secret) {
  std::string json = nlohmann::json(secret).dump();
  return {secret, url::queryEscape(secret), LowerHex(url::queryEscape(secret)), json.substr(1, json.size() - 2)};
}

// Fails the test once for every text of `shown` that holds one of `secrets`.
inline void ExpectNoSecrets(const std::vector<std::string>& shown, const std::vector<std::string>& secrets) {
  for (const std::string& text : shown) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << "a secret is shown in: " << text.substr(0, 300);
    }
  }
}

}  // namespace testing_support
