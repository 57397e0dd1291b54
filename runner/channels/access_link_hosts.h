#pragma once
// Host names of the service's access-link web sites, kept together so the
// recogniser, the validator and the prefix can never disagree.
#include <string_view>

namespace zolmen::channels {

// The only host a valid access link may name.
inline constexpr std::string_view kPrimaryInviteHost = "invite.zolmen.app";

// A second web host of the same service; its links are recognised (and
// therefore kept off the command line) but never valid.
inline constexpr std::string_view kJoinHost = "join.zolmen.app";

// The internationalised invite host "золмен.рф" in its ASCII (punycode) form.
inline constexpr std::string_view kInternationalInviteHost = "xn--e1admegc.xn--p1ai";

// "https://" + primary invite host + "/r/". Spelled out because string_view
// constants cannot be concatenated at compile time; a check below keeps it
// in step with the host.
inline constexpr std::string_view kAccessLinkPrefix = "https://invite.zolmen.app/r/";

static_assert(kAccessLinkPrefix.substr(0, 8) == "https://");
static_assert(kAccessLinkPrefix.substr(8, kPrimaryInviteHost.size()) == kPrimaryInviteHost);
static_assert(kAccessLinkPrefix.substr(8 + kPrimaryInviteHost.size()) == "/r/");

}  // namespace zolmen::channels
