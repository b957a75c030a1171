// The platform's validation-error body and the guidance printed for it.
//
// Input: the first byte picks the status (even: 400, the one status with
// guidance; odd: another) and whether the HTTPError comes wrapped in another
// error; the rest is the body.
//
// Besides "no crash" on any body, checks that guidance appears only where it
// may: nothing for a status other than 400 or for a body without a problem
// with the address, at least one line per problem with the address, whole
// lines only, and a return when nothing can be written.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/validation_errors.hpp"
#include "fuzz_input.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "testing/captured_output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int statuses[] = {400, 422, 500, 200};
  uint8_t pick = data[0];
  int status = (pick & 1) == 0 ? 400 : statuses[1 + (pick >> 1) % 3];
  bool wrapped = (pick & 0x10) != 0;
  std::string body(fuzz::bytes(data + 1, size - 1));

  support::Error err = apiclient::MakeHTTPError(body, status, "POST", "https://platform.test/api/v1/x");
  if (wrapped) err = support::Error::Wrap("request challenge: ", err);

  std::vector<commands::ValidationError> problems =
      commands::parseValidationErrors(*err.find<apiclient::HTTPError>());
  size_t aboutAddress = 0;
  for (const commands::ValidationError& e : problems) {
    (void)e.GetParam("publicIps", "");
    if (e.Path == "address") ++aboutAddress;
  }

  testing_support::CapturedOutput out;
  commands::printValidationErrorsHelp(out.writer(), err);
  std::string text = out.text();
  if (status != 400) fuzz::check(problems.empty(), "problems read from a status other than 400");
  fuzz::check(aboutAddress > 0 || text.empty(), "guidance without a problem with the address");
  if (aboutAddress > 0) {
    fuzz::check(!text.empty() && text.back() == '\n', "guidance not made of whole lines");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    fuzz::check(lines >= aboutAddress, "a problem with the address without its lines");
  }

  // A descriptor that fails every write.
  static const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  commands::printValidationErrorsHelp(support::Writer(full), err);
  return 0;
}
