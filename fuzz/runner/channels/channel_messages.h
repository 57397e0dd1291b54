#pragma once
// Splits fuzz input into the messages of one session with a channel: each
// message is a two-byte length, then that many bytes.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"

namespace zolmen::fuzz {

inline std::vector<std::vector<std::uint8_t>> SplitMessages(InputReader& input) {
  std::vector<std::vector<std::uint8_t>> messages;
  while (input.remaining() != 0) {
    const std::uint16_t length = input.Integer<std::uint16_t>();
    messages.push_back(input.Bytes(length));
  }
  return messages;
}

}  // namespace zolmen::fuzz
