// The standard codec as every channel message meets it: a method call
// decoded from any bytes, and the message and reply envelopes behind it.
// What decodes must encode and decode again to the same value, and encoding
// that value again must give the same bytes.
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "same_value.h"

using flutter::EncodableValue;

namespace {

void MethodCallRoundTrip(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  const auto call = codec.DecodeMethodCall(data, size);
  if (!call) return;
  const auto encoded = codec.EncodeMethodCall(*call);
  FUZZ_CHECK(encoded != nullptr);
  const auto again = codec.DecodeMethodCall(*encoded);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(again->method_name() == call->method_name());
  const EncodableValue none;
  const EncodableValue& first = call->arguments() ? *call->arguments() : none;
  const EncodableValue& second = again->arguments() ? *again->arguments() : none;
  FUZZ_CHECK(zolmen::fuzz::SameValue(first, second));
  const auto encoded_again = codec.EncodeMethodCall(*again);
  FUZZ_CHECK(encoded_again != nullptr && *encoded_again == *encoded);
}

void MessageRoundTrip(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  const auto value = codec.DecodeMessage(data, size);
  if (!value) return;
  const auto encoded = codec.EncodeMessage(*value);
  FUZZ_CHECK(encoded != nullptr);
  const auto again = codec.DecodeMessage(*encoded);
  FUZZ_CHECK(again != nullptr && zolmen::fuzz::SameValue(*value, *again));
  const auto encoded_again = codec.EncodeMessage(*again);
  FUZZ_CHECK(encoded_again != nullptr && *encoded_again == *encoded);
}

// A reply envelope, as the wrapper reads the application's answers: at most
// one outcome, and what it reports encodes back to a reply that decodes to
// the same outcome.
void ReplyEnvelope(const std::uint8_t* data, std::size_t size) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  int outcomes = 0;
  std::unique_ptr<std::vector<std::uint8_t>> reencoded;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        ++outcomes;
        reencoded = codec.EncodeSuccessEnvelope(value);
      },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        ++outcomes;
        reencoded = codec.EncodeErrorEnvelope(code, message, details);
      },
      [&]() { ++outcomes; });
  const bool decoded = codec.DecodeAndProcessResponseEnvelope(data, size, &result);
  FUZZ_CHECK(outcomes == (decoded ? 1 : 0));
  if (!reencoded) return;
  int again = 0;
  flutter::MethodResultFunctions<EncodableValue> second(
      [&](const EncodableValue*) { ++again; },
      [&](const std::string&, const std::string&, const EncodableValue*) { ++again; }, nullptr);
  FUZZ_CHECK(codec.DecodeAndProcessResponseEnvelope(reencoded->data(), reencoded->size(), &second));
  FUZZ_CHECK(again == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MethodCallRoundTrip(data, size);
  MessageRoundTrip(data, size);
  ReplyEnvelope(data, size);
  return 0;
}
