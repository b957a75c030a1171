// The page's own style and script. They are inlined into every page and
// allowed by their hashes in the Content-Security-Policy, so that nothing
// else inline runs and the page needs no second file.
#pragma once

#include <string_view>

namespace whm {

extern const std::string_view kStyle;
// Marks a form's button busy while its request runs, so that a slow
// connect is not sent twice. The page works without it.
extern const std::string_view kScript;

}  // namespace whm
