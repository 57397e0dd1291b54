/*
 * Serves the media-ownership method channel and validates each call's arguments fully before it
 * touches the process-wide arbiter. Acquire and release pass the run id to the arbiter, whose
 * reply callback runs under its lock and answers with either a snapshot map or an invalid_state
 * error. Malformed requests get invalid_arguments and change nothing. The two projection methods
 * get unavailable, and any other method gets NotImplemented.
 */
#include "media_ownership_channel.h"

#include <string>

#include "media_ownership_arbiter.h"
#include "method_channel_args.h"
#include "uuid_text.h"

namespace zolmen::channels {
namespace {

constexpr char kChannelName[] = "de.dizurarozu.ruviderar/matrix_rtc_native_runtime";

constexpr char kAcquireLiveKitAudio[] = "acquireLiveKitAudio";
constexpr char kReleaseLiveKitAudio[] = "releaseLiveKitAudio";
constexpr char kStartMediaProjectionForeground[] = "startMediaProjectionForeground";
constexpr char kStopMediaProjectionForeground[] = "stopMediaProjectionForeground";

constexpr char kRunIdKey[] = "runId";
constexpr char kRoomDisconnectedKey[] = "roomDisconnected";

constexpr char kInvalidRequestMessage[] = "Invalid media ownership request.";
constexpr char kRejectedMessage[] = "Media ownership transition was rejected.";
constexpr char kProjectionUnavailableMessage[] = "Android projection is unavailable on Windows.";

// The run id of a well-formed call, or null. Every check happens before the
// arbiter is touched, so a malformed call changes nothing.
const std::string* ReadRunId(const EncodableMap& map) {
  // A missing or non-string runId reads as null, and an id that is not lower-case version-4 text
  // is refused in the same way.
  const std::string* run_id = ReadString(FindKey(map, kRunIdKey));
  if (run_id == nullptr || !IsLowerCaseUuidV4(*run_id)) return nullptr;
  return run_id;
}

const std::string* ReadAcquireArguments(const EncodableValue* arguments) {
  const EncodableMap* map = ReadMap(arguments);
  // The map must have exactly one entry, and that entry must be runId; any extra key makes the
  // request malformed.
  if (map == nullptr || map->size() != 1) return nullptr;
  return ReadRunId(*map);
}

const std::string* ReadReleaseArguments(const EncodableValue* arguments) {
  const EncodableMap* map = ReadMap(arguments);
  // There must be two entries, and both runId and roomDisconnected must be found, so a size of 2
  // leaves no room for any other key.
  if (map == nullptr || map->size() != 2) return nullptr;
  const std::string* run_id = ReadRunId(*map);
  if (run_id == nullptr) return nullptr;
  // Audio is given back only when the room is gone; anything else is a
  // malformed request, not a transition.
  const bool* disconnected = ReadBool(FindKey(*map, kRoomDisconnectedKey));
  if (disconnected == nullptr || !*disconnected) return nullptr;
  return run_id;
}

EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

EncodableValue SnapshotValue(const OwnershipSnapshot& snapshot) {
  const bool owned = snapshot.live_kit_owns_audio;
  // Example: after an accepted acquire, audioOwner is "liveKit" and
  // flutterWebRtcAudioManagementEnabled is false; after an accepted release they read "none" and
  // true. The other three keys are always false.
  return EncodableValue(EncodableMap{
      {Text("audioOwner"), Text(owned ? "liveKit" : "none")},
      {Text("flutterWebRtcAudioManagementEnabled"), EncodableValue(!owned)},
      {Text("liveKitDefaultEnabled"), EncodableValue(false)},
      {Text("mediaProjectionReserved"), EncodableValue(false)},
      {Text("mediaProjectionRunning"), EncodableValue(false)},
  });
}

void ReplyOutcome(flutter::MethodResult<EncodableValue>& result, const OwnershipOutcome& outcome) {
  // A rejected transition answers invalid_state and sends no snapshot, which keeps it apart from
  // the invalid_arguments reply for malformed requests.
  if (!outcome.accepted) {
    ReplyError(result, kInvalidState, kRejectedMessage);
    return;
  }
  result.Success(SnapshotValue(outcome.snapshot));
}

// All state is process-wide, so the handler needs no object.
void HandleMediaOwnershipCall(const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
  const std::string& method = call.method_name();
  if (method == kAcquireLiveKitAudio) {
    const std::string* run_id = ReadAcquireArguments(call.arguments());
    if (run_id == nullptr) {
      ReplyError(*result, kInvalidArguments, kInvalidRequestMessage);
      return;
    }
    // Answered under the arbiter's lock, from the snapshot the transition left.
    MediaOwnershipArbiter::Instance().Acquire(
        *run_id, [&result](const OwnershipOutcome& outcome) { ReplyOutcome(*result, outcome); });
    // The reply has already been sent: Acquire invokes the lambda before it returns, so the
    // captured reference to result is used only while result is alive.
    return;
  }
  if (method == kReleaseLiveKitAudio) {
    const std::string* run_id = ReadReleaseArguments(call.arguments());
    if (run_id == nullptr) {
      ReplyError(*result, kInvalidArguments, kInvalidRequestMessage);
      return;
    }
    MediaOwnershipArbiter::Instance().Release(
        *run_id, [&result](const OwnershipOutcome& outcome) { ReplyOutcome(*result, outcome); });
    return;
  }
  if (method == kStartMediaProjectionForeground || method == kStopMediaProjectionForeground) {
    // These are answered without reading any arguments, so callers can tell these known methods
    // from unknown ones, which get NotImplemented.
    ReplyError(*result, kUnavailable, kProjectionUnavailableMessage);
    return;
  }
  result->NotImplemented();
}

}  // namespace

MediaOwnershipChannel::MediaOwnershipChannel(flutter::BinaryMessenger* messenger)
    : binding_(messenger, kChannelName,
               // The state is process-wide, so the handler captures nothing.
               [](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
                 HandleMediaOwnershipCall(call, std::move(result));
               }) {}

}  // namespace zolmen::channels
