#pragma once
// SHA-256 through the system's CNG provider. Every digest comparison of the
// readiness attestation compares Sha256Hex texts, so a failed hash (the
// empty text) never matches a pin.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolmen::readiness {

inline constexpr std::size_t kSha256Size = 32;

// Fills digest (32 bytes); false when any CNG call fails or the input is
// longer than a 32-bit length.
[[nodiscard]] bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) noexcept;

// A SHA-256 over data that arrives in pieces (a download, a file read in
// chunks). Any failed call leaves it failed: Finish then answers false.
class Sha256Stream {
 public:
  Sha256Stream() noexcept;
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(const std::uint8_t* data, std::size_t size) noexcept;
  // Fills digest (32 bytes) once; false when any step failed.
  [[nodiscard]] bool Finish(std::uint8_t* digest) noexcept;

 private:
  struct State;
  State* state_ = nullptr;
  bool failed_ = false;
};

// 64 lower-case hex characters, or empty when hashing failed.
[[nodiscard]] std::string Sha256Hex(const std::vector<std::uint8_t>& data);

}  // namespace zolmen::readiness
