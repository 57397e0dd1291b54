#pragma once
// A messenger that delivers one encoded call straight to a channel's
// handler and checks what the channel answers: exactly one reply, before
// the handler returns, in a well-formed envelope, and an error never
// carrying details.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zolmen::fuzz {

// What one call was answered with.
struct ChannelAnswer {
  enum class Kind { none, success, error, not_implemented } kind = Kind::none;
  flutter::EncodableValue value;  // the success value
  std::string error_code;
  std::string error_message;
};

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const std::uint8_t* message, std::size_t message_size,
            flutter::BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) override;

  bool HasHandler(const std::string& channel) const;

  // Delivers the message and checks the answer; Kind::none when no handler
  // is installed.
  ChannelAnswer Deliver(const std::string& channel, const std::vector<std::uint8_t>& message);

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

}  // namespace zolmen::fuzz
