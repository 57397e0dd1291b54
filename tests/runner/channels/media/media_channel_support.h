/*
 * Helpers shared by the media ownership tests. They build the acquire and release argument maps,
 * send them with flutter_standin::CallMethod on kMediaChannel, and check the replies. FreshRunId
 * gives each caller an id no earlier call in the program returned, so no test reuses a run the
 * process-wide arbiter already knows. The Is* checks return gtest AssertionResults, so a failed
 * check prints the reply's code and message; IsSnapshot compares the reply with the whole map
 * built by Snapshot.
 */
#pragma once
// Calls "de.dizurarozu.ruviderar/matrix_rtc_native_runtime" on a stand-in
// engine, and run ids that no other test in the process uses (the arbiter is
// process-wide and never reset).
#include <flutter/encodable_value.h>
#include <gtest/gtest.h>
#include <standin_channel_client.h>

#include <cstdio>
#include <string>

namespace zolmen::testing {

using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ChannelReply;
using flutter_standin::ReplyKind;

inline constexpr char kMediaChannel[] = "de.dizurarozu.ruviderar/matrix_rtc_native_runtime";

// The static counter lives in an inline function, so every file that includes this header shares
// one sequence. The first call returns "00c0ffee-5eed-4abc-9def-000000000001". The fixed '4' at
// index 14 and '9' at index 19 keep each id inside the lower-case version-4 grammar.
inline std::string FreshRunId() {
  static unsigned next = 0;
  // 36 characters plus the terminator; the counter fills the last 12 hex digits.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-5eed-4abc-9def-%012x", 0xC0FFEEu, ++next);
  return text;
}

inline EncodableValue Str(const std::string& text) { return EncodableValue(text); }

inline EncodableValue AcquireArgs(const std::string& run_id) {
  return EncodableValue(EncodableMap{{Str("runId"), Str(run_id)}});
}

inline EncodableValue ReleaseArgs(const std::string& run_id) {
  // The release request is the only one carrying roomDisconnected, and it must be true. The
  // channel tests refuse false, an integer or a missing key as malformed.
  return EncodableValue(EncodableMap{{Str("runId"), Str(run_id)}, {Str("roomDisconnected"), EncodableValue(true)}});
}

inline ChannelReply Acquire(const std::string& run_id) {
  return flutter_standin::CallMethod(kMediaChannel, "acquireLiveKitAudio", AcquireArgs(run_id));
}

inline ChannelReply Release(const std::string& run_id) {
  return flutter_standin::CallMethod(kMediaChannel, "releaseLiveKitAudio", ReleaseArgs(run_id));
}

// The whole map, so a sixth key or a changed fixed value fails too.
inline EncodableValue Snapshot(bool live_kit_owns_audio) {
  return EncodableValue(EncodableMap{
      {Str("audioOwner"), Str(live_kit_owns_audio ? "liveKit" : "none")},
      {Str("flutterWebRtcAudioManagementEnabled"), EncodableValue(!live_kit_owns_audio)},
      {Str("liveKitDefaultEnabled"), EncodableValue(false)},
      {Str("mediaProjectionReserved"), EncodableValue(false)},
      {Str("mediaProjectionRunning"), EncodableValue(false)},
  });
}

inline ::testing::AssertionResult IsSnapshot(const ChannelReply& reply, bool live_kit_owns_audio) {
  if (reply.kind != ReplyKind::success) {
    return ::testing::AssertionFailure() << "not a success: " << reply.code << " " << reply.message;
  }
  if (!(reply.value == Snapshot(live_kit_owns_audio))) {
    return ::testing::AssertionFailure() << "another snapshot";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsError(const ChannelReply& reply, const std::string& code,
                                          const std::string& message) {
  if (reply.kind != ReplyKind::error) return ::testing::AssertionFailure() << "not an error";
  if (reply.code != code || reply.message != message) {
    return ::testing::AssertionFailure() << reply.code << " / " << reply.message;
  }
  // An error must carry null details; an error with details fails even when its code and message
  // match.
  if (!reply.details.IsNull()) return ::testing::AssertionFailure() << "details present";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsRejected(const ChannelReply& reply) {
  // Exact code and message strings; any difference in wording fails.
  return IsError(reply, "invalid_state", "Media ownership transition was rejected.");
}

inline ::testing::AssertionResult IsMalformed(const ChannelReply& reply) {
  return IsError(reply, "invalid_arguments", "Invalid media ownership request.");
}

}  // namespace zolmen::testing
