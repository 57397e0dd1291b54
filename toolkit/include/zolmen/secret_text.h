#pragma once
// Text that must not outlive its use (access links, account names, update
// authorizations): moving it out wipes the source, and destruction wipes
// what is left, so no copy of the text stays behind in released memory.
#include <string>
#include <string_view>
#include <utility>

#include "zolmen/secure_wipe.h"

namespace zolmen {

// Zeroes the whole buffer of a string, not only the characters in use, then
// returns the string to its empty inline state, freeing any heap buffer.
template <typename CharT>
void SecureWipe(std::basic_string<CharT>& text) noexcept {
  // The buffer holds capacity() characters and the terminator.
  SecureWipe(text.data(), (text.capacity() + 1) * sizeof(CharT));
  std::basic_string<CharT>().swap(text);
}

template <typename CharT>
class BasicSecretText {
 public:
  BasicSecretText() noexcept = default;
  // Takes the text over and wipes the caller's string, including its buffer.
  explicit BasicSecretText(std::basic_string<CharT>&& text) noexcept { Take(text); }
  BasicSecretText(const BasicSecretText&) = delete;
  BasicSecretText& operator=(const BasicSecretText&) = delete;
  BasicSecretText(BasicSecretText&& other) noexcept { Take(other.text_); }
  BasicSecretText& operator=(BasicSecretText&& other) noexcept {
    if (this != &other) {
      Wipe();
      Take(other.text_);
    }
    return *this;
  }
  ~BasicSecretText() { Wipe(); }

  [[nodiscard]] std::basic_string_view<CharT> view() const noexcept { return text_; }
  [[nodiscard]] const std::basic_string<CharT>& str() const noexcept { return text_; }
  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }

  void Wipe() noexcept { SecureWipe(text_); }

 private:
  // Moving a string hands its heap buffer over whole, so no copy of the text
  // is made; whatever buffer the source keeps afterwards (a short text's
  // inline one, which the characters were copied out of) is then wiped in
  // full. Nothing is allocated, so taking text over cannot fail.
  void Take(std::basic_string<CharT>& source) noexcept {
    text_ = std::move(source);
    SecureWipe(source);
  }

  std::basic_string<CharT> text_;
};

using SecretText = BasicSecretText<char>;
// UTF-16 text on Windows: request headers, for instance.
using SecretWideText = BasicSecretText<wchar_t>;

}  // namespace zolmen
