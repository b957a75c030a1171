// The PEM block scan and the base64 decoding of block bodies on arbitrary
// bytes: a bundle of trusted authorities is outside input too.
//
// Besides "no crash", checks that
//   - the blocks lie within the text, in order, one after the other;
//   - what OpenSSL's reader ignores at the end of a line changes nothing:
//     a form feed put before every line feed finds the same blocks with
//     the same decoded bodies, and so does a byte order mark in front of a
//     text that has none;
//   - a decoding stopped at a limit gives the start of the whole decoding.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "trust/pem_blocks.hpp"

namespace {

using trust::DecodeBase64;
using trust::FindPemBlocks;
using trust::PemBlock;

struct Decoded {
  std::string label;
  std::optional<std::string> body;  // nothing when it does not decode
  bool operator==(const Decoded&) const = default;
};

std::vector<Decoded> decoded(std::string_view text) {
  std::vector<Decoded> out;
  for (const PemBlock& block : FindPemBlocks(text)) {
    std::string der;
    bool ok = DecodeBase64(block.body, SIZE_MAX, &der);
    out.push_back({std::string(block.label), ok ? std::optional<std::string>(der) : std::nullopt});
  }
  return out;
}

void checkWithin(std::string_view text, const std::vector<PemBlock>& blocks) {
  const char* after = text.data();
  for (const PemBlock& block : blocks) {
    fuzz::check(!block.label.empty(), "a block without a label");
    fuzz::check(block.label.data() >= after && block.body.data() > block.label.data() &&
                    block.body.data() + block.body.size() <= text.data() + text.size(),
                "a block outside the text or out of order");
    after = block.body.data() + block.body.size();
  }
}

void checkLimits(std::string_view body) {
  std::string whole;
  bool ok = DecodeBase64(body, SIZE_MAX, &whole);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{5}, whole.size() / 2}) {
    std::string start;
    bool startOk = DecodeBase64(body, limit, &start);
    if (ok) {
      bool isTheStart = startOk && whole.compare(0, start.size(), start) == 0;
      fuzz::check(isTheStart && start.size() >= std::min(limit, whole.size()),
                  "a decoding stopped at a limit is not the start of the whole");
    } else if (startOk && start.size() < limit) {
      fuzz::fail("a decoding that ended before its limit succeeded where the whole failed");
    }
  }
}

std::string withFormFeeds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\f';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  std::vector<PemBlock> blocks = FindPemBlocks(text);
  checkWithin(text, blocks);
  for (const PemBlock& block : blocks) checkLimits(block.body);

  std::vector<Decoded> plain = decoded(text);
  fuzz::check(decoded(withFormFeeds(text)) == plain, "form feeds at the line ends changed the blocks");
  if (text.substr(0, 3) != "\xEF\xBB\xBF") {
    fuzz::check(decoded("\xEF\xBB\xBF" + std::string(text)) == plain, "a byte order mark changed the blocks");
  }
  return 0;
}
