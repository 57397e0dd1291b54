#include "access_link.h"

#include <cstddef>
#include <stdexcept>

#include "access_link_hosts.h"
#include "uuid_text.h"

namespace zolmen::channels {
namespace {

constexpr std::size_t kGrantIdLength = kUuidTextLength;
constexpr std::size_t kLinkKeyLength = 43;
constexpr std::size_t kPrefixLength = kAccessLinkPrefix.size();
constexpr std::size_t kLinkLength = kPrefixLength + kGrantIdLength + 1 + kLinkKeyLength;

constexpr char FoldAsciiLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Substring search that folds only ASCII letters; every other byte, UTF-8
// included, must match exactly.
bool ContainsFolded(std::string_view text, std::string_view needle) noexcept {
  if (needle.empty() || needle.size() > text.size()) return false;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t start = 0; start <= last; ++start) {
    std::size_t i = 0;
    while (i < needle.size() && FoldAsciiLetter(text[start + i]) == FoldAsciiLetter(needle[i])) ++i;
    if (i == needle.size()) return true;
  }
  return false;
}

constexpr bool IsBase64UrlCharacter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool LooksLikeAccessLink(std::string_view text) noexcept {
  // The first host found settles the host test; the order matters only in
  // that it is fixed.
  const bool names_host = ContainsFolded(text, kInternationalInviteHost) || ContainsFolded(text, kPrimaryInviteHost) ||
                          ContainsFolded(text, kJoinHost);
  return names_host && ContainsFolded(text, "/r/");
}

bool IsValidAccessLink(std::string_view text) noexcept {
  if (text.size() != kLinkLength) return false;
  if (text.substr(0, kPrefixLength) != kAccessLinkPrefix) return false;
  if (!IsLowerCaseUuidV4(text.substr(kPrefixLength, kGrantIdLength))) return false;
  if (text[kPrefixLength + kGrantIdLength] != '#') return false;
  for (const char c : text.substr(kPrefixLength + kGrantIdLength + 1)) {
    if (!IsBase64UrlCharacter(c)) return false;
  }
  return true;
}

std::string GrantIdOf(std::string_view link) {
  // The same failure on every standard library, rather than each one's own text.
  if (link.size() < kPrefixLength) throw std::out_of_range("invalid string position");
  return std::string(link.substr(kPrefixLength, kGrantIdLength));
}

std::optional<SecretText> ExtractInitialAccessLink(std::vector<std::string>& arguments, LinkScreening screening) {
  const bool accept = screening == LinkScreening::kAcceptOne;
  std::optional<SecretText> result;
  bool rejected = false;
  for (auto it = arguments.begin(); it != arguments.end();) {
    if (!LooksLikeAccessLink(*it)) {
      ++it;
      continue;
    }
    if (accept && !result.has_value() && IsValidAccessLink(*it)) {
      result.emplace(std::move(*it));  // wipes the argument's text
    } else {
      rejected = true;
      SecureWipe(*it);
    }
    it = arguments.erase(it);
  }
  // A second link-like argument makes the first one doubtful too.
  if (rejected) result.reset();
  return result;
}

}  // namespace zolmen::channels
