#pragma once
// "app.zolmen.dizozuzazez/windows_website_update_v1": the native side of the
// self-update. Validates every request strictly, hands it to the update
// service and turns each outcome into exactly one reply on the platform
// thread; requests that take time complete on a worker and come back through
// the completion message.
#include <windows.h>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>

#include <cstdint>
#include <map>
#include <memory>

#include "channels/channel_binding.h"
#include "completion_state.h"
#include "update_service.h"

namespace zolmen::windows_updater {

class WindowsWebsiteUpdateChannel {
 public:
  // window: the main window's top-level handle, the target of completion
  // messages. Without a service the channel builds the default one. The
  // calling thread is the platform thread.
  WindowsWebsiteUpdateChannel(flutter::BinaryMessenger* messenger, HWND window,
                              std::unique_ptr<UpdateService> service = nullptr);
  ~WindowsWebsiteUpdateChannel();
  WindowsWebsiteUpdateChannel(const WindowsWebsiteUpdateChannel&) = delete;
  WindowsWebsiteUpdateChannel& operator=(const WindowsWebsiteUpdateChannel&) = delete;

  // Runs the completions the workers queued; called on the platform thread
  // when kUpdateCompletionMessage arrives.
  void DeliverCompletions() noexcept;

 private:
  using MethodResultPtr = std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>>;
  using ReplyId = std::uint64_t;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call, MethodResultPtr result);
  // Validates and queues the methods that complete later. rejected: the
  // arguments broke a rule and nothing reached the service (result is left
  // to the caller); unknown: no such method.
  enum class Dispatched { queued, rejected, unknown };
  [[nodiscard]] Dispatched Dispatch(const std::string& method, const flutter::EncodableValue* arguments,
                                    MethodResultPtr& result);

  // Keeps the reply of a call that completes later; the completion finds it
  // by its id.
  ReplyId Park(MethodResultPtr result);
  // A completion callback for a queued method: it queues a job that, on the
  // platform thread, replies to the parked call with build(payload) or the
  // error of the Result.
  template <typename Payload, typename Build>
  PayloadCallback<Payload> CompletionFor(ReplyId id, Build build);
  ResultCallback CompletionFor(ReplyId id, flutter::EncodableValue success);
  void Answer(ReplyId id, Result result, const flutter::EncodableValue& success) noexcept;

  // Owned here, and only weakly by the callbacks in flight.
  std::shared_ptr<CompletionState> completion_state_;
  std::unique_ptr<UpdateService> service_;
  // Platform thread only. Replies stay here, never on a worker, so a reply
  // that is dropped unanswered at teardown goes on this thread.
  std::map<ReplyId, MethodResultPtr> parked_;
  ReplyId next_reply_id_ = 1;
  channels::ChannelBinding binding_;  // last: bound after the state above, unbound before it goes
};

}  // namespace zolmen::windows_updater
