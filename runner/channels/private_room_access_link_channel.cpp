#include "private_room_access_link_channel.h"

#include <flutter/standard_method_codec.h>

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
bool MatchesHeldGrant(const std::string& link, const EncodableValue* arguments) {
  const EncodableMap* map = ReadMap(arguments);
  if (map == nullptr) return false;
  const std::string* grant_id = ReadString(FindKey(*map, kGrantIdKey));
  if (grant_id == nullptr) return false;
  std::string held_grant = GrantIdOf(link);
  const bool equal = held_grant == *grant_id;
  SecureWipe(held_grant);
  return equal;
}

}  // namespace

PrivateRoomAccessLinkChannel::PrivateRoomAccessLinkChannel(flutter::BinaryMessenger* messenger,
                                                           std::optional<std::string>& initial_link)
    : link_(std::move(initial_link)) {
  // Moving out of an optional leaves it engaged with an emptied string; the
  // caller is promised an empty source.
  if (initial_link) {
    SecureWipe(*initial_link);
    initial_link.reset();
  }
  // Only a valid link may be held: the grant id is read from fixed positions.
  if (link_ && !IsValidAccessLink(*link_)) {
    SecureWipe(*link_);
    link_.reset();
  }
  channel_ = std::make_unique<flutter::MethodChannel<EncodableValue>>(
      messenger, kChannelName, &flutter::StandardMethodCodec::GetInstance());
  channel_->SetMethodCallHandler(
      [this](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
        HandleMethodCall(call, std::move(result));
      });
}

PrivateRoomAccessLinkChannel::~PrivateRoomAccessLinkChannel() {
  channel_->SetMethodCallHandler(nullptr);
  if (link_) {
    SecureWipe(*link_);
    link_.reset();
  }
  channel_.reset();
}

void PrivateRoomAccessLinkChannel::HandleMethodCall(
    const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
  const std::string& method = call.method_name();
  if (method == kGetInitialLink) {
    if (!link_) {
      result->Success();
      return;
    }
    // The engine encodes the reply from this copy; the copy is wiped as soon
    // as it has been handed over.
    EncodableValue reply(*link_);
    result->Success(reply);
    SecureWipe(std::get<std::string>(reply));
    return;
  }
  if (method == kAcknowledgeLink) {
    if (!link_ || !MatchesHeldGrant(*link_, call.arguments())) {
      result->Success(EncodableValue(false));
      return;
    }
    SecureWipe(*link_);
    link_.reset();
    result->Success(EncodableValue(true));
    return;
  }
  result->NotImplemented();
}

}  // namespace zolmen::channels
