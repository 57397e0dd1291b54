#pragma once
// What every fuzz target shares: a property check that stops the run with
// the input kept, and a reader that takes typed fields from the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A broken property is a finding like a crash: libFuzzer keeps the input
// when the process aborts.
#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

namespace zolmen::fuzz {

// Takes fields from the front of the input; once it runs dry every field
// reads as zero or empty, so every input is a complete case.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return size_ == 0 ? 0 : (--size_, *data_++); }

  template <typename T>
  T Integer() {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<T>((static_cast<std::uint64_t>(value) << 8) | Byte());
    return value;
  }

  bool Bool() { return (Byte() & 1) != 0; }

  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t take = count < size_ ? count : size_;
    std::vector<std::uint8_t> bytes(data_, data_ + take);
    data_ += take;
    size_ -= take;
    return bytes;
  }

  // A length byte, then that many bytes.
  std::string ShortText() {
    const std::vector<std::uint8_t> bytes = Bytes(Byte());
    return std::string(bytes.begin(), bytes.end());
  }

  std::vector<std::uint8_t> Rest() { return Bytes(size_); }
  std::size_t remaining() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace zolmen::fuzz
