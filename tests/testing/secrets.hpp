// Looking for secrets in what a run showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// Fails the test once for every text of `shown` that holds one of `secrets`.
inline void ExpectNoSecrets(const std::vector<std::string>& shown, const std::vector<std::string>& secrets) {
  for (const std::string& text : shown) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << "a secret is shown in: " << text.substr(0, 300);
    }
  }
}

}  // namespace testing_support
