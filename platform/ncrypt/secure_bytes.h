#pragma once
// Byte buffers for key material: every byte is overwritten before the memory
// goes back to the heap, with writes the optimiser may not drop.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolmen::ncrypt_standin {

inline void secure_zero(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(std::size_t size) : bytes_(size) {}
  SecureBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  SecureBytes(const SecureBytes&) = delete;
  SecureBytes& operator=(const SecureBytes&) = delete;
  SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecureBytes& operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecureBytes() { wipe(); }

  // Replaces the content by `size` zero bytes; the old bytes are wiped first
  // so no copy survives a reallocation.
  void assign_zeros(std::size_t size) {
    wipe();
    std::vector<std::uint8_t> fresh(size);
    bytes_.swap(fresh);
  }

  // Shortens the buffer in place (no reallocation, the tail is wiped).
  void truncate(std::size_t size) noexcept {
    if (size >= bytes_.size()) return;
    secure_zero(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
  }

  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }

 private:
  void wipe() noexcept {
    secure_zero(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace zolmen::ncrypt_standin
