#include "tavrell/apiclient/errors.hpp"

namespace apiclient {

std::string HTTPError::text() const {
  std::string out = "Tavrell API request failed: [" + Method + " " + Path + "] => " + std::to_string(StatusCode);
  if (!Message.empty()) out += ": " + Message;
  return out;
}

}  // namespace apiclient
