/*
 * Stands in for the engine's messenger so fuzz targets can call channel handlers directly.
 * SetMessageHandler keeps one handler per channel in a map, and a null handler removes the entry.
 * Deliver passes one encoded message to that handler and collects the reply bytes through a
 * callback. It then decodes the bytes as a standard method-codec response envelope into a
 * ChannelAnswer. FUZZ_CHECK aborts the run unless the handler replied exactly once before
 * returning, the envelope decoded and an error carried no details. Send never reaches an
 * application; it only completes its reply with an empty message.
 */
#include "fake_messenger.h"

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include "fuzz_check.h"

namespace zolmen::fuzz {

void FakeMessenger::Send(const std::string&, const std::uint8_t*, std::size_t, flutter::BinaryReply reply) const {
  // The host's channels never send to the application here.
  if (reply) reply(nullptr, 0);
}

void FakeMessenger::SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

bool FakeMessenger::HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

ChannelAnswer FakeMessenger::Deliver(const std::string& channel, const std::vector<std::uint8_t>& message) {
  ChannelAnswer answer;
  const auto it = handlers_.find(channel);
  if (it == handlers_.end()) return answer;

  int replies = 0;
  std::vector<std::uint8_t> reply_bytes;
  it->second(message.data(), message.size(), [&](const std::uint8_t* reply, std::size_t size) {
    ++replies;
    if (size != 0) reply_bytes.assign(reply, reply + size);
  });
  // Every channel of the host answers before its handler returns.
  FUZZ_CHECK(replies == 1);

  flutter::MethodResultFunctions<flutter::EncodableValue> result(
      [&](const flutter::EncodableValue* value) {
        answer.kind = ChannelAnswer::Kind::success;
        if (value != nullptr) answer.value = *value;
      },
      [&](const std::string& code, const std::string& text, const flutter::EncodableValue* details) {
        answer.kind = ChannelAnswer::Kind::error;
        answer.error_code = code;
        answer.error_message = text;
        // Error replies carry a fixed code and message and never details.
        FUZZ_CHECK(details == nullptr || details->IsNull());
      },
      [&]() { answer.kind = ChannelAnswer::Kind::not_implemented; });
  // The three result callbacks above run inside this call, so a well-formed envelope has set
  // answer.kind by the time it returns.
  const bool well_formed = flutter::StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(
      reply_bytes.data(), reply_bytes.size(), &result);
  FUZZ_CHECK(well_formed);
  FUZZ_CHECK(answer.kind != ChannelAnswer::Kind::none);
  return answer;
}

}  // namespace zolmen::fuzz
