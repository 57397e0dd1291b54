#pragma once
// Recognition and strict validation of private-room access links, and the
// start-up filter that takes link-like arguments out of the command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zolmen/secret_text.h"

namespace zolmen::channels {

// Loose recogniser: names one of the service's hosts and contains "/r/",
// ignoring ASCII letter case.
[[nodiscard]] bool LooksLikeAccessLink(std::string_view text) noexcept;

// The exact grammar: prefix, version-4 grant id, "#", 43 base64url characters.
[[nodiscard]] bool IsValidAccessLink(std::string_view text) noexcept;

// The grant id of a valid link. Text shorter than the prefix throws
// std::out_of_range ("invalid string position").
[[nodiscard]] std::string GrantIdOf(std::string_view link);

// What the start-up filter may keep of the link-like arguments it removes.
enum class LinkScreening {
  kRemoveAll,  // every link-like argument is removed and wiped; none is kept
  kAcceptOne,  // one valid link is kept when it was the only link-like argument
};

// Removes and wipes every link-like argument, keeping their neighbours'
// order; yields a link only as the screening allows.
[[nodiscard]] std::optional<SecretText> ExtractInitialAccessLink(std::vector<std::string>& arguments,
                                                                 LinkScreening screening);

}  // namespace zolmen::channels
