#include "access_link.h"

#include <cstddef>
#include <stdexcept>

#include "access_link_hosts.h"

namespace zolmen::channels {
namespace {

constexpr std::size_t kGrantIdLength = 36;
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

constexpr bool IsLowerHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr bool IsBase64UrlCharacter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool IsVersion4GrantId(std::string_view id) noexcept {
  if (id.size() != kGrantIdLength) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!IsLowerHexDigit(c)) {
      return false;
    }
  }
  if (id[14] != '4') return false;
  const char variant = id[19];
  return variant == '8' || variant == '9' || variant == 'a' || variant == 'b';
}

}  // namespace

bool LooksLikeAccessLink(std::string_view text) noexcept {
  // The first host found settles the host test; the order matters only in
  // that it is fixed.
  const bool names_host = ContainsFolded(text, kInternationalInviteHost) ||
                          ContainsFolded(text, kPrimaryInviteHost) ||
                          ContainsFolded(text, kJoinHost);
  return names_host && ContainsFolded(text, "/r/");
}

bool IsValidAccessLink(std::string_view text) noexcept {
  if (text.size() != kLinkLength) return false;
  if (text.substr(0, kPrefixLength) != kAccessLinkPrefix) return false;
  if (!IsVersion4GrantId(text.substr(kPrefixLength, kGrantIdLength))) return false;
  if (text[kPrefixLength + kGrantIdLength] != '#') return false;
  for (const char c : text.substr(kPrefixLength + kGrantIdLength + 1)) {
    if (!IsBase64UrlCharacter(c)) return false;
  }
  return true;
}

std::string GrantIdOf(const std::string& link) {
  // The same failure on every standard library, rather than each one's own text.
  if (link.size() < kPrefixLength) throw std::out_of_range("invalid string position");
  return link.substr(kPrefixLength, kGrantIdLength);
}

void SecureWipe(std::string& text) noexcept {
  // Volatile writes: the compiler may not drop stores to memory that is
  // about to be freed.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  // Swapping with a fresh string frees any heap buffer and leaves the
  // empty inline state.
  std::string().swap(text);
}

std::optional<std::string> ExtractInitialAccessLink(std::vector<std::string>& arguments,
                                                    bool accept) {
  std::optional<std::string> result;
  bool rejected = false;
  for (auto it = arguments.begin(); it != arguments.end();) {
    if (!LooksLikeAccessLink(*it)) {
      ++it;
      continue;
    }
    if (accept && !result.has_value() && IsValidAccessLink(*it)) {
      result = *it;
    } else {
      rejected = true;
    }
    SecureWipe(*it);
    it = arguments.erase(it);
  }
  if (result.has_value() && (!accept || rejected)) {
    SecureWipe(*result);
    result.reset();
  }
  return result;
}

}  // namespace zolmen::channels
