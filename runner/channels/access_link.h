#pragma once
// Recognition and strict validation of private-room access links, wiping of
// link text, and the start-up filter that takes link-like arguments out of
// the command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolmen::channels {

// Loose recogniser: names one of the service's hosts and contains "/r/",
// ignoring ASCII letter case.
[[nodiscard]] bool LooksLikeAccessLink(std::string_view text) noexcept;

// The exact grammar: prefix, version-4 grant id, "#", 43 base64url characters.
[[nodiscard]] bool IsValidAccessLink(std::string_view text) noexcept;

// The grant id of a valid link. Text shorter than the prefix throws
// std::out_of_range ("invalid string position").
[[nodiscard]] std::string GrantIdOf(const std::string& link);

// Overwrites the text with zeros (writes that are not optimised away) and
// returns the string to its empty state.
void SecureWipe(std::string& text) noexcept;

// Removes and wipes every link-like argument; yields one valid link only when
// accept is true and it was the only link-like argument.
[[nodiscard]] std::optional<std::string> ExtractInitialAccessLink(std::vector<std::string>& arguments,
                                                                  bool accept);

}  // namespace zolmen::channels
