/*
 * Sends method calls on the update channel either through Call, which returns the decoded reply,
 * or through StartCall, which returns at once with an AsyncCall record that the reply callback
 * fills when the message loop delivers an answer. ExpectedCapabilities and
 * ExpectedPublicCapabilities build the exact maps the channel must return for given service flags.
 * TestEngine implements UpdateEngine by logging each operation's name in a shared EngineScript,
 * copying its inputs there and answering with the script's values. A test therefore sets the
 * script before a call and reads it after the reply. The download can be held on a gate, so
 * cancels, wipes and teardown can be tried while it is in flight.
 */
#pragma once
// The update channel on a stand-in engine of its own, with a test engine and
// a test public platform, and calls that may be answered later.
#include <flutter/flutter_engine.h>
#include <flutter/standard_method_codec.h>
#include <standin_channel_client.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "public_profile_support.h"
#include "update_test_support.h"
#include "updater/update_engine.h"
#include "updater/update_service.h"

namespace zolmen::windows_updater::test_support {

// Channel name used by both Call and StartCall; a call reaches the channel under test only if the
// channel listens on this same name.
inline constexpr char kUpdateChannel[] = "app.zolmen.dizozuzazez/windows_website_update_v1";

// A call sent without waiting; done once any answer came.
struct AsyncCall {
  // Set by the reply callback whether or not the answer carried bytes, so an empty answer still
  // ends a wait on done.
  bool done = false;
  // Raw encoded reply envelope; stays empty when the answer had no data.
  std::vector<uint8_t> bytes;

  // Decodes the stored bytes on each call, so it is only meaningful once done is true.
  flutter_standin::ChannelReply Reply() const { return flutter_standin::DecodeReply(bytes); }
};

inline std::shared_ptr<AsyncCall> StartCall(const std::string& method,
                                            const flutter::EncodableValue& arguments = flutter::EncodableValue()) {
  // Shared between the caller and a heap-held shared_ptr given to the send as user data, so the
  // record lives until both the caller and the reply callback let go of it.
  auto call = std::make_shared<AsyncCall>();
  flutter::MethodCall<flutter::EncodableValue> method_call(method,
                                                           std::make_unique<flutter::EncodableValue>(arguments));
  // Encoded with the standard method codec, the envelope the channel decodes.
  const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(method_call);
  // Owned by the reply; a call never answered keeps its record.
  auto* holder = new std::shared_ptr<AsyncCall>(call);
  // Returns without waiting; the callback runs later, when the reply is delivered through the
  // message loop, which is why tests pump messages until done.
  const bool sent = FlutterStandinSendToPlatform(
      FlutterStandinCurrentEngine(), kUpdateChannel, message->data(), message->size(),
      [](const uint8_t* data, size_t size, void* user_data) {
        // Recovers the heap-held shared_ptr; deleting it at the end drops only this callback's
        // share, and the caller's copy keeps the record.
        auto* owner = static_cast<std::shared_ptr<AsyncCall>*>(user_data);
        (*owner)->done = true;
        // A null or empty answer leaves bytes empty while the call is still marked done.
        if (data != nullptr && size > 0) (*owner)->bytes.assign(data, data + size);
        delete owner;
      },
      holder);
  // Only the reply callback would otherwise free the holder, so a send that reports failure frees
  // it here; the caller's copy keeps the record alive.
  if (!sent) delete holder;
  return call;
}

// The capability maps the channel must send for these flags.
inline flutter::EncodableValue ExpectedCapabilities(const ServiceFlags& flags) {
  // Wraps a C string as an encodable std::string, used for both keys and values.
  auto text = [](const char* t) { return flutter::EncodableValue(std::string(t)); };
  // schema_version is 1 and compiled is true whatever the flags; the other six entries mirror six
  // flags one to one, so setting a single flag changes exactly one value, and public_configured
  // does not appear in this map.
  return flutter::EncodableValue(flutter::EncodableMap{
      {text("schema_version"), flutter::EncodableValue(1)},
      {text("compiled"), flutter::EncodableValue(true)},
      {text("runtime_configured"), flutter::EncodableValue(flags.runtime_configured)},
      {text("native_harness_passed"), flutter::EncodableValue(flags.native_harness_passed)},
      {text("win10_harness_passed"), flutter::EncodableValue(flags.win10_harness_passed)},
      {text("win11_harness_passed"), flutter::EncodableValue(flags.win11_harness_passed)},
      {text("wipe_hook_composed"), flutter::EncodableValue(flags.wipe_hook_composed)},
      {text("external_anti_rollback_composed"), flutter::EncodableValue(flags.external_anti_rollback_composed)},
  });
}

// Freshness and external anti-rollback are never claimed for the public
// profile.
inline flutter::EncodableValue ExpectedPublicCapabilities(bool configured) {
  auto text = [](const char* t) { return flutter::EncodableValue(std::string(t)); };
  // Only configured depends on the argument; the profile name is fixed and both the freshness and
  // anti-rollback entries are false for every input.
  return flutter::EncodableValue(flutter::EncodableMap{
      {text("schema_version"), flutter::EncodableValue(1)},
      {text("profile"), text("public-signed-os-installed-floor-v1")},
      {text("configured"), flutter::EncodableValue(configured)},
      {text("global_freshness_established"), flutter::EncodableValue(false)},
      {text("external_anti_rollback_composed"), flutter::EncodableValue(false)},
  });
}

// Sends a call on the update channel and returns its decoded reply, unlike StartCall, which
// returns before any answer.
inline flutter_standin::ChannelReply Call(const std::string& method,
                                          const flutter::EncodableValue& arguments = flutter::EncodableValue()) {
  return flutter_standin::CallMethod(kUpdateChannel, method, arguments);
}

// What the test engine answers and what it saw.
struct EngineScript : CallLog {
  Result result;         // every operation's answer but the cancels'
  Result cancel_result;  // cancelDownload's answer
  // Returned as given by FetchManifest, ReadHighWater, Recover and DownloadAndVerify respectively.
  ManifestResponse manifest;
  HighWater high_water;
  DurableState durable_state;
  VerifiedMsix verified;
  // What the operations were given, each written by its operation on the
  // worker and read by the test after the reply arrived.
  UpdateAuthorization fetched_with;
  HighWater expected_given;
  HighWater next_given;
  ReleaseRecord downloaded;
  UpdateAuthorization downloaded_with;
  ReleaseRecord presented_release;
  VerifiedMsix presented;
  // A download waits here until the gate opens, or (when it stops on its
  // flag) until the flag turns true.
  std::shared_ptr<Gate> download_gate;
  bool download_stops_on_flag = false;
  // Opened by DownloadAndVerify on entry, after its inputs are stored, so a test waiting on it can
  // then read download_flag and download_thread.
  Gate download_started;
  // Atomic because the worker writes these while the test thread reads them without waiting for a
  // reply.
  std::atomic<bool> download_returned{false};
  std::atomic<bool> flag_seen_raised{false};
  // Points at the cancellation flag of the download that started last, so the wipe can sample it;
  // it is never cleared when the download returns.
  const std::atomic<bool>* download_flag = nullptr;
  // Thread ids of the download and the wipe, compared to show that the wipe ran on a different
  // thread.
  std::atomic<DWORD> download_thread{0};
  std::atomic<DWORD> wipe_thread{0};
  // Whether the download's flag was already true when the wipe reached the engine.
  std::atomic<bool> flag_raised_before_wipe{false};
};

// Every override logs its name before copying its inputs, so the call log gives the order in which
// the service reached the engine.
class TestEngine : public UpdateEngine {
 public:
  explicit TestEngine(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}

  Result FetchManifest(const UpdateAuthorization& authorization, ManifestResponse& response) noexcept override {
    script_->Record("fetchManifest");
    script_->fetched_with = authorization;
    response = script_->manifest;
    // Each operation except the two cancels answers with the same result, so a scripted failure
    // fails whichever of them is called next.
    return script_->result;
  }
  Result ReadHighWater(HighWater& high_water) noexcept override {
    script_->Record("readHighWater");
    high_water = script_->high_water;
    return script_->result;
  }
  Result CompareAndAdvanceHighWater(const HighWater& expected, const HighWater& next) noexcept override {
    script_->Record("compareAndAdvanceHighWater");
    script_->expected_given = expected;
    script_->next_given = next;
    return script_->result;
  }
  Result Recover(DurableState& state) noexcept override {
    script_->Record("recover");
    state = script_->durable_state;
    return script_->result;
  }
  Result DownloadAndVerify(const ReleaseRecord& release, const UpdateAuthorization& authorization,
                           const std::atomic<bool>& cancelled, VerifiedMsix& verified) noexcept override {
    script_->Record("downloadAndVerify");
    script_->downloaded = release;
    script_->downloaded_with = authorization;
    script_->download_thread = ::GetCurrentThreadId();
    script_->download_flag = &cancelled;
    // Signals the test only after the inputs are stored, so they are readable as soon as the
    // test's wait returns.
    script_->download_started.Open();
    // With no gate the download returns at once.
    if (script_->download_gate) {
      // Polls every 5 ms, so a flag raised while the gate stays shut is seen within about one
      // poll.
      while (!script_->download_gate->WaitFor(std::chrono::milliseconds(5))) {
        // Without download_stops_on_flag a raised flag is ignored and only the gate ends the wait.
        if (script_->download_stops_on_flag && cancelled.load()) break;
      }
    }
    // Sampled after the wait, so it tells whether a cancel was raised before the download
    // returned.
    script_->flag_seen_raised = cancelled.load();
    verified = script_->verified;
    // Set only after verified is filled, just before returning.
    script_->download_returned = true;
    return script_->result;
  }
  Result PresentInstaller(const ReleaseRecord& release, const VerifiedMsix& verified) noexcept override {
    script_->Record("presentInstaller");
    script_->presented_release = release;
    script_->presented = verified;
    return script_->result;
  }
  Result CancelDownload() noexcept override {
    script_->Record("cancelDownload");
    // Answers with cancel_result rather than result, so a cancel can fail while the download keeps
    // a different outcome.
    return script_->cancel_result;
  }
  Result CancelAndDeleteForRemoteWipe() noexcept override {
    script_->Record("cancelAndDeleteForRemoteWipe");
    script_->wipe_thread = ::GetCurrentThreadId();
    // False when no download has started; otherwise reads the last download's flag at the moment
    // of the wipe.
    script_->flag_raised_before_wipe = script_->download_flag != nullptr && script_->download_flag->load();
    // Ignores the scripted result and answers with a default Result.
    return Result{};
  }

 private:
  std::shared_ptr<EngineScript> script_;
};

}  // namespace zolmen::windows_updater::test_support
