// A session of calls on the media ownership channel, each message straight
// from the input. Every answer must be one of the channel's own: the fixed
// errors, a complete ownership snapshot, or not implemented. The arbiter is
// process-wide, so its state carries over from one input to the next, as it
// does in the program.
#include <cstdint>
#include <string>
#include <vector>

#include <flutter/standard_method_codec.h>

#include "channel_messages.h"
#include "fake_messenger.h"
#include "fuzz_check.h"
#include "media_ownership_channel.h"
#include "method_channel_args.h"

using namespace zolmen::channels;
using zolmen::fuzz::ChannelAnswer;

namespace {

constexpr char kChannel[] = "de.dizurarozu.ruviderar/matrix_rtc_native_runtime";

const std::string* StringAt(const EncodableMap& map, const char* key) { return ReadString(FindKey(map, key)); }

// The snapshot every accepted transition answers with; returns whether
// LiveKit owns audio.
bool CheckSnapshot(const EncodableValue& value) {
  const EncodableMap* map = ReadMap(&value);
  FUZZ_CHECK(map != nullptr && map->size() == 5);
  const std::string* owner = StringAt(*map, "audioOwner");
  FUZZ_CHECK(owner != nullptr && (*owner == "liveKit" || *owner == "none"));
  const bool owned = *owner == "liveKit";
  const bool* webrtc = ReadBool(FindKey(*map, "flutterWebRtcAudioManagementEnabled"));
  FUZZ_CHECK(webrtc != nullptr && *webrtc == !owned);
  for (const char* key : {"liveKitDefaultEnabled", "mediaProjectionReserved", "mediaProjectionRunning"}) {
    const bool* flag = ReadBool(FindKey(*map, key));
    FUZZ_CHECK(flag != nullptr && !*flag);
  }
  return owned;
}

void CheckAnswer(const std::vector<std::uint8_t>& message, const ChannelAnswer& answer) {
  const auto call = flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(message);
  if (!call) {
    FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::not_implemented);
    return;
  }
  const std::string& method = call->method_name();
  if (method == "acquireLiveKitAudio" || method == "releaseLiveKitAudio") {
    if (answer.kind == ChannelAnswer::Kind::success) {
      // An accepted acquire leaves LiveKit owning audio; an accepted release
      // leaves nobody owning it.
      FUZZ_CHECK(CheckSnapshot(answer.value) == (method == "acquireLiveKitAudio"));
      return;
    }
    FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::error);
    FUZZ_CHECK(
        (answer.error_code == "invalid_arguments" && answer.error_message == "Invalid media ownership request.") ||
        (answer.error_code == "invalid_state" && answer.error_message == "Media ownership transition was rejected."));
    return;
  }
  if (method == "startMediaProjectionForeground" || method == "stopMediaProjectionForeground") {
    FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::error && answer.error_code == "unavailable");
    return;
  }
  FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::not_implemented);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  zolmen::fuzz::FakeMessenger messenger;
  {
    MediaOwnershipChannel channel(&messenger);
    for (const auto& message : zolmen::fuzz::SplitMessages(input)) {
      CheckAnswer(message, messenger.Deliver(kChannel, message));
    }
  }
  // The handler goes with the channel.
  FUZZ_CHECK(!messenger.HasHandler(kChannel));
  return 0;
}
