// Looking for secrets in what a run showed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace testing_support {

// The forms a secret could be shown in: as it is, form-encoded as in a
// query, and escaped as inside a JSON string.
inline std::vector<std::string> ShownForms(const std::string& secret) {
  std::string json = nlohmann::json(secret).dump();
  return {secret, url::queryEscape(secret), json.substr(1, json.size() - 2)};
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
