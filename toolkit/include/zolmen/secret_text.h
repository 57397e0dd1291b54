#pragma once
// Text that must not outlive its use (access links, account names): moving
// it out wipes the source, and destruction wipes what is left, so no copy of
// the text stays behind in released memory.
#include <string>
#include <string_view>
#include <utility>

#include "zolmen/secure_wipe.h"

namespace zolmen {

// Zeroes the whole buffer of a string, not only the characters in use, then
// returns the string to its empty inline state, freeing any heap buffer.
inline void SecureWipe(std::string& text) noexcept {
  SecureWipe(text.data(), text.capacity());
  std::string().swap(text);
}

class SecretText {
 public:
  SecretText() noexcept = default;
  // Takes the text over and wipes the caller's string, including its buffer.
  explicit SecretText(std::string&& text) noexcept { Take(text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept { Take(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      Wipe();
      Take(other.text_);
    }
    return *this;
  }
  ~SecretText() { Wipe(); }

  [[nodiscard]] std::string_view view() const noexcept { return text_; }
  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }

  void Wipe() noexcept { SecureWipe(text_); }

 private:
  // Moving a string hands its heap buffer over whole, so no copy of the text
  // is made; whatever buffer the source keeps afterwards (a short text's
  // inline one, which the characters were copied out of) is then wiped in
  // full. Nothing is allocated, so taking text over cannot fail.
  void Take(std::string& source) noexcept {
    text_ = std::move(source);
    SecureWipe(source);
  }

  std::string text_;
};

}  // namespace zolmen
