// A session with the private-room access-link channel: the program starts
// with no link, a valid link built from the input, or any text, and the
// application then sends the input's messages. The channel must hand out
// only a valid link, exactly as given, and forget it once, and only once,
// the application acknowledges its grant.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <flutter/standard_method_codec.h>

#include "access_link.h"
#include "channel_messages.h"
#include "fake_messenger.h"
#include "fuzz_check.h"
#include "method_channel_args.h"
#include "private_room_access_link_channel.h"

using namespace zolmen::channels;
using zolmen::fuzz::ChannelAnswer;

namespace {

constexpr char kChannel[] = "app.zolmen.dizozuzazez/private_room_access_links";

// "https://invite.zolmen.app/r/" + a version-4 UUID shaped from the input +
// "#" + 43 base64url characters.
std::string ValidLinkFrom(zolmen::fuzz::InputReader& input) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string uuid;
  for (int i = 0; i < 32; ++i) uuid.push_back(kHex[input.Byte() % 16]);
  uuid[12] = '4';
  uuid[16] = "89ab"[input.Byte() % 4];
  uuid.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
  std::string link = "https://invite.zolmen.app/r/" + uuid + "#";
  for (int i = 0; i < 43; ++i) link.push_back(kBase64Url[input.Byte() % 64]);
  return link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  std::optional<std::string> initial;
  switch (input.Byte() % 3) {
    case 0:
      break;
    case 1:
      initial = ValidLinkFrom(input);
      break;
    default:
      initial = input.ShortText();
      break;
  }
  // What the channel may hold: only a valid link.
  std::optional<std::string> held;
  if (initial && IsValidAccessLink(*initial)) held = initial;

  zolmen::fuzz::FakeMessenger messenger;
  {
    std::optional<zolmen::SecretText> link;
    if (initial) link.emplace(std::string(*initial));
    PrivateRoomAccessLinkChannel channel(&messenger, std::move(link));
    for (const auto& message : zolmen::fuzz::SplitMessages(input)) {
      const ChannelAnswer answer = messenger.Deliver(kChannel, message);
      const auto call = flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(message);
      const std::string method = call ? call->method_name() : std::string();
      if (method == "getInitialLink") {
        FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::success);
        if (held) {
          const std::string* text = ReadString(&answer.value);
          FUZZ_CHECK(text != nullptr && *text == *held);
        } else {
          FUZZ_CHECK(answer.value.IsNull());
        }
      } else if (method == "acknowledgeLink") {
        FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::success);
        const bool* acknowledged = ReadBool(&answer.value);
        FUZZ_CHECK(acknowledged != nullptr);
        bool grant_matches = false;
        if (held) {
          const EncodableMap* map = ReadMap(call->arguments());
          const std::string* grant = map ? ReadString(FindKey(*map, "grantId")) : nullptr;
          grant_matches = grant != nullptr && *grant == GrantIdOf(*held);
        }
        FUZZ_CHECK(*acknowledged == grant_matches);
        if (*acknowledged) held.reset();
      } else {
        FUZZ_CHECK(answer.kind == ChannelAnswer::Kind::not_implemented);
      }
    }
  }
  FUZZ_CHECK(!messenger.HasHandler(kChannel));
  return 0;
}
