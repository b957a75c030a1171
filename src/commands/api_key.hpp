// The user's Tavrell API key as the workflows take it, whichever face read
// it (a file, standard input, the environment, the prompt, the WHM page's
// form): one set of rules for what a key may hold.
#pragma once

#include <string>
#include <string_view>

#include "secret/string.hpp"
#include "support/error.hpp"

namespace commands {

// The text, with Unicode white space trimmed around it, as the key. A
// control character (C0, DEL or C1) left in it is refused: the key travels
// in a header of every request, where a line break would start a header of
// its own and a NUL would cut the key short. `source` names where the key
// came from ("API key on standard input"); the key itself is never shown.
support::Result<secret::String> ApiKeyFromText(std::string_view text, const std::string& source);

}  // namespace commands
