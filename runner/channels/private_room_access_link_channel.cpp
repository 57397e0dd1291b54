#include "private_room_access_link_channel.h"

#include "access_link.h"
#include "method_channel_args.h"

namespace zolmen::channels {
namespace {

constexpr char kChannelName[] = "app.zolmen.dizozuzazez/private_room_access_links";

constexpr char kGetInitialLink[] = "getInitialLink";
constexpr char kAcknowledgeLink[] = "acknowledgeLink";
constexpr char kGrantIdKey[] = "grantId";

// True when the argument names the grant of the held link: the same bytes,
// case and all.
bool MatchesHeldGrant(const SecretText& link, const EncodableValue* arguments) {
  const EncodableMap* map = ReadMap(arguments);
  if (map == nullptr) return false;
  const std::string* grant_id = ReadString(FindKey(*map, kGrantIdKey));
  if (grant_id == nullptr) return false;
  SecretText held_grant(GrantIdOf(link.view()));
  return held_grant.str() == *grant_id;
}

}  // namespace

PrivateRoomAccessLinkChannel::PrivateRoomAccessLinkChannel(flutter::BinaryMessenger* messenger,
                                                           std::optional<SecretText> initial_link)
    : link_(std::move(initial_link)),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
                 HandleMethodCall(call, std::move(result));
               }) {
  // Only a valid link may be held: the grant id is read from fixed positions.
  if (link_ && !IsValidAccessLink(link_->view())) link_.reset();
}

void PrivateRoomAccessLinkChannel::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                                    MethodResultPtr result) {
  const std::string& method = call.method_name();
  if (method == kGetInitialLink) {
    if (!link_) {
      result->Success();
      return;
    }
    // The engine encodes the reply from this copy; the copy is wiped as soon
    // as it has been handed over.
    EncodableValue reply(link_->str());
    result->Success(reply);
    SecureWipe(std::get<std::string>(reply));
    return;
  }
  if (method == kAcknowledgeLink) {
    if (!link_ || !MatchesHeldGrant(*link_, call.arguments())) {
      result->Success(EncodableValue(false));
      return;
    }
    link_.reset();
    result->Success(EncodableValue(true));
    return;
  }
  result->NotImplemented();
}

}  // namespace zolmen::channels
