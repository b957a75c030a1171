// The names of the connect-server options, shared by the command line and
// the messages that mention them.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kAllowUnsecureConnectionName = "allow-unsecure-connection";
inline constexpr std::string_view kApiKeyFileName = "api-key-file";
inline constexpr std::string_view kBaseApiUrlName = "base-api-url";
inline constexpr std::string_view kServerGuidName = "server-guid";

}  // namespace app
