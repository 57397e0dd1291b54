// The access-link recogniser, the strict grammar and the start-up filter
// over an arbitrary argument list (arguments separated by zero bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "access_link.h"
#include "fuzz_check.h"
#include "uuid_text.h"

using namespace zolmen::channels;

namespace {

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  return arguments;
}

void CheckFilter(const std::vector<std::string>& original, LinkScreening screening) {
  std::vector<std::string> kept_expected;
  std::vector<std::string> links;
  for (const std::string& argument : original) {
    (LooksLikeAccessLink(argument) ? links : kept_expected).push_back(argument);
  }
  std::vector<std::string> arguments = original;
  const std::optional<zolmen::SecretText> link = ExtractInitialAccessLink(arguments, screening);
  // Every link-like argument goes; the others stay, in their order.
  FUZZ_CHECK(arguments == kept_expected);
  // A link is kept only when allowed, when it was the only link-like
  // argument, and when it is valid.
  const bool expect_link = screening == LinkScreening::kAcceptOne && links.size() == 1 && IsValidAccessLink(links[0]);
  FUZZ_CHECK(link.has_value() == expect_link);
  if (link) FUZZ_CHECK(link->str() == links[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool looks = LooksLikeAccessLink(text);
  if (IsValidAccessLink(text)) {
    // A valid link is always recognised, so the filter can never let one
    // through on the command line unseen, and its grant id is a version-4 UUID.
    FUZZ_CHECK(looks);
    FUZZ_CHECK(IsLowerCaseUuidV4(GrantIdOf(text)));
  }
  CheckFilter(SplitArguments(data, size), LinkScreening::kAcceptOne);
  CheckFilter(SplitArguments(data, size), LinkScreening::kRemoveAll);
  return 0;
}
