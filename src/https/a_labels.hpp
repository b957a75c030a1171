// A host name as TLS clients compare it with a certificate's names: each
// label that holds other than ASCII in its ASCII-compatible form, "xn--"
// and the label's Punycode (RFC 3492). A certificate names an
// internationalised host by these A-labels only.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace https {

// `host` (UTF-8) with each label that holds other than ASCII turned into its
// A-label; ASCII labels stay as they are. Fails on text that is not UTF-8.
// The labels are taken as given: no Unicode case mapping or normalisation,
// so a name is expected in the lower-case, composed form WHM keeps.
support::Result<std::string> ALabels(std::string_view host);

}  // namespace https
