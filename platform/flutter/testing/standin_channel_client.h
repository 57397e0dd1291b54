#pragma once
// Calls a method channel of the running stand-in engine from a test, as the
// application would, and returns the decoded answer.
//
// Use (CMake: link `flutter_standin_testing`; the test executable must live
// in <build>/bin so that data/ is found):
//
//   #include <standin_channel_client.h>
//   // Build the host's window (or any channel) on this thread first, so an
//   // engine exists; then:
//   auto reply = flutter_standin::CallMethod(
//       "de.dizurarozu.ruviderar/screen_capture", "setProtected",
//       flutter::EncodableValue(true));
//   EXPECT_EQ(reply.kind, flutter_standin::ReplyKind::success);
//   EXPECT_EQ(reply.value, flutter::EncodableValue(true));
//
// The call is delivered on the calling thread (the platform thread of the
// engine); while waiting for an answer the helper pumps this thread's
// window messages, so answers given later from the message loop (posted
// completions) arrive too. kind is no_reply when nothing came within the
// timeout or no engine exists. An empty answer (no handler on the channel,
// or NotImplemented) reads as not_implemented. SendRaw sends bytes that need
// not be a valid call and returns the raw answer.
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>
#include <flutter_standin_testing.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace flutter_standin {

enum class ReplyKind { success, error, not_implemented, no_reply };

// Dispatches this thread's window messages until done() holds or the time is
// up, sleeping while the queue is empty. False when the time ran out.
inline bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms = 5000) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

struct ChannelReply {
  ReplyKind kind = ReplyKind::no_reply;
  flutter::EncodableValue value;    // success payload
  std::string code;                 // error code
  std::string message;              // error message
  flutter::EncodableValue details;  // error details (null when absent)
};

namespace internal {
struct RawWait {
  bool done = false;
  std::vector<uint8_t> bytes;
};
inline void OnRawReply(const uint8_t* data, size_t size, void* user_data) {
  auto* wait = static_cast<RawWait*>(user_data);
  wait->done = true;
  if (data != nullptr && size > 0) wait->bytes.assign(data, data + size);
}
}  // namespace internal

// Sends bytes on a channel and waits for the raw answer (empty vector for an
// empty answer); nullopt when no engine exists or nothing came in time.
inline std::optional<std::vector<uint8_t>> SendRaw(const std::string& channel, const std::vector<uint8_t>& message,
                                                   DWORD timeout_ms = 5000) {
  FlutterDesktopEngineRef engine = FlutterStandinCurrentEngine();
  if (engine == nullptr) return std::nullopt;
  // Heap-held: a late answer after a time-out must not hit a dead stack frame.
  auto* wait = new internal::RawWait();
  if (!FlutterStandinSendToPlatform(engine, channel.c_str(), message.data(), message.size(), internal::OnRawReply,
                                    wait)) {
    delete wait;
    return std::nullopt;
  }
  PumpMessagesUntil([wait] { return wait->done; }, timeout_ms);
  if (!wait->done) return std::nullopt;  // The wait record is left for the late answer.
  std::vector<uint8_t> bytes = std::move(wait->bytes);
  delete wait;
  return bytes;
}

// Decodes an answer envelope.
inline ChannelReply DecodeReply(const std::vector<uint8_t>& bytes) {
  ChannelReply reply;
  if (bytes.empty()) {
    reply.kind = ReplyKind::not_implemented;
    return reply;
  }
  flutter::MethodResultFunctions<flutter::EncodableValue> result(
      [&reply](const flutter::EncodableValue* value) {
        reply.kind = ReplyKind::success;
        if (value != nullptr) reply.value = *value;
      },
      [&reply](const std::string& code, const std::string& message, const flutter::EncodableValue* details) {
        reply.kind = ReplyKind::error;
        reply.code = code;
        reply.message = message;
        if (details != nullptr) reply.details = *details;
      },
      [&reply] { reply.kind = ReplyKind::not_implemented; });
  if (!flutter::StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(bytes.data(), bytes.size(),
                                                                                    &result)) {
    reply.kind = ReplyKind::no_reply;
  }
  return reply;
}

// Encodes method(arguments) with the standard method codec, sends it on the
// channel and decodes the answer.
inline ChannelReply CallMethod(const std::string& channel, const std::string& method,
                               const flutter::EncodableValue& arguments = flutter::EncodableValue(),
                               DWORD timeout_ms = 5000) {
  flutter::MethodCall<flutter::EncodableValue> call(method, std::make_unique<flutter::EncodableValue>(arguments));
  const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  const auto bytes = SendRaw(channel, *message, timeout_ms);
  if (!bytes) return ChannelReply{};
  return DecodeReply(*bytes);
}

// The plug-ins that registered in this process so far, in order.
inline std::vector<std::string> RegisteredPlugins() {
  std::vector<std::string> names;
  for (size_t i = 0; i < FlutterStandinRegisteredPluginCount(); ++i)
    names.emplace_back(FlutterStandinRegisteredPlugin(i));
  return names;
}

}  // namespace flutter_standin
