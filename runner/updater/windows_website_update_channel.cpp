/*
 * Receives the self-update method calls on the platform thread, checks each argument set, and
 * either replies at once or hands the request to the update service with a completion callback. A
 * deferred request parks its reply under a fresh id. The service later calls the callback on some
 * thread, and the callback posts a job to the shared completion state. DeliverCompletions runs
 * that job on the platform thread, where Answer removes the parked reply and answers it once.
 * Teardown unbinds, closes the completion state and shuts the service down, in that order.
 */
#include "windows_website_update_channel.h"

#include <string>
#include <utility>

#include "channels/method_channel_args.h"
#include "release_origin.h"
#include "update_record_builders.h"
#include "update_reply_values.h"

namespace zolmen::windows_updater {
namespace {

using channels::FindKey;
using channels::IsNullArgument;
using channels::ReadString;
using flutter::EncodableValue;

// The application side must open a channel with exactly this name for any call to arrive.
constexpr char kChannelName[] = "app.zolmen.dizozuzazez/windows_website_update_v1";

constexpr char kRequestRejectedMessage[] = "Windows update request rejected.";
constexpr char kOperationRejectedMessage[] = "Windows update operation rejected.";

// Every failure carries the same message; only the code from ErrorCodeFor tells one outcome from
// another.
void ReplyOutcome(flutter::MethodResult<EncodableValue>& reply, Result result, const EncodableValue& success) {
  if (result.ok()) {
    reply.Success(success);
  } else {
    reply.Error(ErrorCodeFor(result), kOperationRejectedMessage);
  }
}

}  // namespace

// Members are built in declaration order, so the completion state and the service exist before the
// binding can deliver the first call.
WindowsWebsiteUpdateChannel::WindowsWebsiteUpdateChannel(flutter::BinaryMessenger* messenger, HWND window,
                                                         std::unique_ptr<UpdateService> service)
    : completion_state_(std::make_shared<CompletionState>(window)),
      service_(service ? std::move(service) : std::make_unique<UpdateService>(ServiceComposition{})),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
                 HandleMethodCall(call, std::move(result));
               }) {}

WindowsWebsiteUpdateChannel::~WindowsWebsiteUpdateChannel() {
  // Unbinding first stops new calls from adding parked replies or service requests during
  // teardown.
  binding_.Unbind();
  // From here on no completion runs: queued ones are dropped, later ones
  // refused. Their calls get no answer from this channel.
  completion_state_->Close();
  // Shutdown drops later results and joins the workers, so no callback can reach this object once
  // it returns.
  service_->Shutdown();
  service_.reset();
  // The method channel, the parked replies and the completion state go with
  // the members.
}

void WindowsWebsiteUpdateChannel::DeliverCompletions() noexcept { completion_state_->Drain(); }

// Ids start at 1 and increase by one per parked call; only the platform thread calls this.
WindowsWebsiteUpdateChannel::ReplyId WindowsWebsiteUpdateChannel::Park(MethodResultPtr result) {
  const ReplyId id = next_reply_id_++;
  parked_.emplace(id, std::move(result));
  return id;
}

// An id that is not found, because it was already answered, is ignored, so a reply is never sent
// twice.
void WindowsWebsiteUpdateChannel::Answer(ReplyId id, Result result, const EncodableValue& success) noexcept {
  const auto it = parked_.find(id);
  if (it == parked_.end()) return;
  MethodResultPtr reply = std::move(it->second);
  // The entry is erased before the reply is sent, so the map never holds a reply that has already
  // been used.
  parked_.erase(it);
  ReplyOutcome(*reply, result, success);
}

// The job runs only from DeliverCompletions, while this channel exists: the
// completion state is closed before anything else of the channel goes.
template <typename Payload, typename Build>
PayloadCallback<Payload> WindowsWebsiteUpdateChannel::CompletionFor(ReplyId id, Build build) {
  // The callback holds the state only weakly, so a callback that outlives the channel does not
  // keep the state alive.
  const std::weak_ptr<CompletionState> state = completion_state_;
  return [this, state, id, build](Result result, Payload payload) {
    CompletionState::Post(state, [this, id, build, result, payload = std::move(payload)] {
      // The default value on failure is never sent, because ReplyOutcome takes the error path for
      // a failed result; build runs only for a success.
      Answer(id, result, result.ok() ? build(payload) : EncodableValue());
    });
  };
}

ResultCallback WindowsWebsiteUpdateChannel::CompletionFor(ReplyId id, EncodableValue success) {
  const std::weak_ptr<CompletionState> state = completion_state_;
  // Same route as the payload form, but the success value is fixed when the call is made, for
  // example true or the installer map.
  return [this, state, id, success](Result result) {
    CompletionState::Post(state, [this, id, result, success] { Answer(id, result, success); });
  };
}

void WindowsWebsiteUpdateChannel::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                                   MethodResultPtr result) {
  const std::string& method = call.method_name();
  const EncodableValue* arguments = call.arguments();
  // Capability queries accept only a null argument and answer at once with values built from the
  // service flags, which are fixed.
  if (method == "capabilities") {
    if (!IsNullArgument(arguments)) return result->Error(channels::kInvalidArguments, kRequestRejectedMessage);
    return result->Success(CapabilityValue(service_->Flags()));
  }
  if (method == "publicCapabilities") {
    if (!IsNullArgument(arguments)) return result->Error(channels::kInvalidArguments, kRequestRejectedMessage);
    return result->Success(PublicCapabilityValue(service_->Flags()));
  }
  // Both cancels run synchronously and reply true on success, so they never park a reply and never
  // wait behind the download they cancel.
  if (method == "publicCancelDownload" || method == "cancelDownload") {
    if (!IsNullArgument(arguments)) return result->Error(channels::kInvalidArguments, kRequestRejectedMessage);
    const Result outcome = method == "cancelDownload" ? service_->CancelDownload() : service_->PublicCancelDownload();
    return ReplyOutcome(*result, outcome, EncodableValue(true));
  }
  // On rejected, result is still owned here: every Dispatch branch calls Park only after its last
  // check.
  switch (Dispatch(method, arguments, result)) {
    case Dispatched::queued:
      break;
    case Dispatched::rejected:
      result->Error(channels::kInvalidArguments, kRequestRejectedMessage);
      break;
    case Dispatched::unknown:
      result->NotImplemented();
      break;
  }
}

WindowsWebsiteUpdateChannel::Dispatched WindowsWebsiteUpdateChannel::Dispatch(const std::string& method,
                                                                              const EncodableValue* arguments,
                                                                              MethodResultPtr& result) {
  // For a rejected request the builder returns nothing and the service is never called.
  if (method == "publicDownloadAndVerify") {
    std::optional<PublicReleaseRequest> request = BuildPublicReleaseRequest(arguments);
    if (!request) return Dispatched::rejected;
    service_->PublicDownloadAndVerify(std::move(*request),
                                      CompletionFor<UpdateText>(Park(std::move(result)), TicketValue));
    return Dispatched::queued;
  }
  if (method == "publicPresentInstaller") {
    // A null map means the arguments were not a map of the listed keys, so the request is
    // rejected.
    const flutter::EncodableMap* map = ReadExactMap(arguments, {"ticket"});
    if (map == nullptr) return Dispatched::rejected;
    std::optional<UpdateText> ticket = ReadPublicTicket(FindKey(*map, "ticket"));
    if (!ticket) return Dispatched::rejected;
    // Opening the installer answers with the installer map, not true.
    service_->PublicPresentInstaller(std::move(*ticket), CompletionFor(Park(std::move(result)), InstallerValue()));
    return Dispatched::queued;
  }
  if (method == "fetchManifest") {
    const flutter::EncodableMap* map = ReadExactMap(arguments, {"manifest_uri", "authorization"});
    if (map == nullptr) return Dispatched::rejected;
    // Only compared: the engine knows the location itself.
    const std::string* uri = ReadString(FindKey(*map, "manifest_uri"));
    // The URI must equal kManifestLocation exactly; it is only compared and never forwarded, so
    // any other value is rejected.
    if (uri == nullptr || *uri != kManifestLocation) return Dispatched::rejected;
    std::optional<UpdateAuthorization> authorization = BuildUpdateAuthorization(FindKey(*map, "authorization"));
    if (!authorization) return Dispatched::rejected;
    service_->FetchManifest(std::move(*authorization),
                            CompletionFor<ManifestResponse>(Park(std::move(result)), ManifestResponseValue));
    return Dispatched::queued;
  }
  if (method == "readHighWater") {
    // Takes no arguments, like recover and cancelAndDeleteForRemoteWipe; any non-null argument is
    // rejected.
    if (!IsNullArgument(arguments)) return Dispatched::rejected;
    service_->ReadHighWater(CompletionFor<HighWater>(Park(std::move(result)), HighWaterValue));
    return Dispatched::queued;
  }
  if (method == "compareAndAdvanceHighWater") {
    const flutter::EncodableMap* map = ReadExactMap(arguments, {"expected", "next"});
    if (map == nullptr) return Dispatched::rejected;
    // Both high-water values must build, otherwise nothing is queued; expected is checked first.
    std::optional<HighWater> expected = BuildHighWater(FindKey(*map, "expected"));
    if (!expected) return Dispatched::rejected;
    std::optional<HighWater> next = BuildHighWater(FindKey(*map, "next"));
    if (!next) return Dispatched::rejected;
    service_->CompareAndAdvanceHighWater(std::move(*expected), std::move(*next),
                                         CompletionFor(Park(std::move(result)), EncodableValue(true)));
    return Dispatched::queued;
  }
  if (method == "recover") {
    if (!IsNullArgument(arguments)) return Dispatched::rejected;
    service_->Recover(CompletionFor<DurableState>(Park(std::move(result)), DurableStateValue));
    return Dispatched::queued;
  }
  if (method == "downloadAndVerify") {
    const flutter::EncodableMap* map = ReadExactMap(arguments, {"release", "authorization"});
    if (map == nullptr) return Dispatched::rejected;
    std::optional<ReleaseRecord> release = BuildReleaseRecord(FindKey(*map, "release"));
    if (!release) return Dispatched::rejected;
    std::optional<UpdateAuthorization> authorization = BuildUpdateAuthorization(FindKey(*map, "authorization"));
    if (!authorization) return Dispatched::rejected;
    service_->DownloadAndVerify(std::move(*release), std::move(*authorization),
                                CompletionFor<VerifiedMsix>(Park(std::move(result)), VerificationValue));
    return Dispatched::queued;
  }
  if (method == "presentInstaller") {
    const flutter::EncodableMap* map = ReadExactMap(arguments, {"release", "verification_id"});
    if (map == nullptr) return Dispatched::rejected;
    std::optional<ReleaseRecord> release = BuildReleaseRecord(FindKey(*map, "release"));
    if (!release) return Dispatched::rejected;
    std::optional<UpdateText> verification_id = ReadUpdateText(FindKey(*map, "verification_id"));
    if (!verification_id) return Dispatched::rejected;
    // The verified record is made from the release before the next statement moves the release
    // into the service call.
    VerifiedMsix verified = MakeVerifiedMsix(std::move(*verification_id), *release);
    service_->PresentInstaller(std::move(*release), std::move(verified),
                               CompletionFor(Park(std::move(result)), EncodableValue(true)));
    return Dispatched::queued;
  }
  if (method == "cancelAndDeleteForRemoteWipe") {
    if (!IsNullArgument(arguments)) return Dispatched::rejected;
    // The service raises the running download's cancel flag before queuing this, so the wipe reply
    // does not wait for a download to finish.
    service_->CancelAndDeleteForRemoteWipe(CompletionFor(Park(std::move(result)), EncodableValue(true)));
    return Dispatched::queued;
  }
  // Reached only by names that match no branch here or in HandleMethodCall; the caller answers
  // NotImplemented.
  return Dispatched::unknown;
}

}  // namespace zolmen::windows_updater
