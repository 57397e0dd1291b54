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

namespace zolmen::windows_updater::test_support {

inline constexpr char kUpdateChannel[] = "app.zolmen.dizozuzazez/windows_website_update_v1";

// A call sent without waiting; done once any answer came.
struct AsyncCall {
  bool done = false;
  std::vector<uint8_t> bytes;

  flutter_standin::ChannelReply Reply() const { return flutter_standin::DecodeReply(bytes); }
};

inline std::shared_ptr<AsyncCall> StartCall(const std::string& method,
                                            const flutter::EncodableValue& arguments = flutter::EncodableValue()) {
  auto call = std::make_shared<AsyncCall>();
  flutter::MethodCall<flutter::EncodableValue> method_call(method,
                                                           std::make_unique<flutter::EncodableValue>(arguments));
  const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(method_call);
  // Owned by the reply; a call never answered keeps its record.
  auto* holder = new std::shared_ptr<AsyncCall>(call);
  const bool sent = FlutterStandinSendToPlatform(
      FlutterStandinCurrentEngine(), kUpdateChannel, message->data(), message->size(),
      [](const uint8_t* data, size_t size, void* user_data) {
        auto* owner = static_cast<std::shared_ptr<AsyncCall>*>(user_data);
        (*owner)->done = true;
        if (data != nullptr && size > 0) (*owner)->bytes.assign(data, data + size);
        delete owner;
      },
      holder);
  if (!sent) delete holder;
  return call;
}

inline flutter_standin::ChannelReply Call(const std::string& method,
                                          const flutter::EncodableValue& arguments = flutter::EncodableValue()) {
  return flutter_standin::CallMethod(kUpdateChannel, method, arguments);
}

// What the test engine answers and what it saw.
struct EngineScript {
  std::mutex mutex;
  std::vector<std::string> calls;
  Result result;  // every operation's answer
  ManifestResponse manifest;
  HighWater high_water;
  DurableState durable_state;
  VerifiedMsix verified;
  VerifiedMsix presented;  // what presentInstaller was given
  // A download waits here until the gate opens, or (when it stops on its
  // flag) until the flag turns true.
  std::shared_ptr<Gate> download_gate;
  bool download_stops_on_flag = false;
  Gate download_started;
  std::atomic<bool> download_returned{false};
  std::atomic<bool> flag_seen_raised{false};
  const std::atomic<bool>* download_flag = nullptr;
  std::atomic<DWORD> download_thread{0};
  std::atomic<DWORD> wipe_thread{0};
  std::atomic<bool> flag_raised_before_wipe{false};

  void Record(const char* call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(call);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

class TestEngine : public UpdateEngine {
 public:
  explicit TestEngine(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}

  Result FetchManifest(const UpdateAuthorization&, ManifestResponse& response) noexcept override {
    script_->Record("fetchManifest");
    response = script_->manifest;
    return script_->result;
  }
  Result ReadHighWater(HighWater& high_water) noexcept override {
    script_->Record("readHighWater");
    high_water = script_->high_water;
    return script_->result;
  }
  Result CompareAndAdvanceHighWater(const HighWater&, const HighWater&) noexcept override {
    script_->Record("compareAndAdvanceHighWater");
    return script_->result;
  }
  Result Recover(DurableState& state) noexcept override {
    script_->Record("recover");
    state = script_->durable_state;
    return script_->result;
  }
  Result DownloadAndVerify(const ReleaseRecord&, const UpdateAuthorization&, const std::atomic<bool>& cancelled,
                           VerifiedMsix& verified) noexcept override {
    script_->Record("downloadAndVerify");
    script_->download_thread = ::GetCurrentThreadId();
    script_->download_flag = &cancelled;
    script_->download_started.Open();
    if (script_->download_gate) {
      while (!script_->download_gate->WaitFor(std::chrono::milliseconds(5))) {
        if (script_->download_stops_on_flag && cancelled.load()) break;
      }
    }
    script_->flag_seen_raised = cancelled.load();
    verified = script_->verified;
    script_->download_returned = true;
    return script_->result;
  }
  Result PresentInstaller(const ReleaseRecord&, const VerifiedMsix& verified) noexcept override {
    script_->Record("presentInstaller");
    script_->presented = verified;
    return script_->result;
  }
  Result CancelDownload() noexcept override {
    script_->Record("cancelDownload");
    return Result{};
  }
  Result CancelAndDeleteForRemoteWipe() noexcept override {
    script_->Record("cancelAndDeleteForRemoteWipe");
    script_->wipe_thread = ::GetCurrentThreadId();
    script_->flag_raised_before_wipe = script_->download_flag != nullptr && script_->download_flag->load();
    return Result{};
  }

 private:
  std::shared_ptr<EngineScript> script_;
};

}  // namespace zolmen::windows_updater::test_support
