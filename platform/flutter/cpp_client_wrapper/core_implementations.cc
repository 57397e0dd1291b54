// The messenger, reply bookkeeping and registrar of the client wrapper.

#include <iostream>
#include <memory>
#include <utility>

#include "binary_messenger_impl.h"
#include "flutter/engine_method_result.h"
#include "flutter/plugin_registrar.h"

namespace flutter {

namespace {

constexpr char kUnansweredWarning[] = "Warning: Failed to respond to a message. This is a memory leak.";

// The response handle of one incoming message, shared by every copy of its
// BinaryReply. Whatever happens, the engine gets exactly one answer.
class PendingResponse {
 public:
  PendingResponse(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessageResponseHandle* handle)
      : messenger_(messenger), handle_(handle) {}
  // A reply dropped without an answer still releases the engine's handle: it warns and sends the
  // empty answer.
  ~PendingResponse() {
    if (handle_ == nullptr) return;
    std::cerr << kUnansweredWarning << std::endl;
    Send(nullptr, 0);
  }
  PendingResponse(const PendingResponse&) = delete;
  PendingResponse& operator=(const PendingResponse&) = delete;

  void Send(const uint8_t* data, size_t size) {
    if (handle_ == nullptr) {
      std::cerr << "Error: Response can be set only once. Ignoring duplicate response." << std::endl;
      return;
    }
    const FlutterDesktopMessageResponseHandle* handle = handle_;
    // The handle is cleared before sending, so a second Send, or the destructor, finds it null and
    // does not answer twice.
    handle_ = nullptr;
    FlutterDesktopMessengerSendResponse(messenger_, handle, data, size);
  }

 private:
  FlutterDesktopMessengerRef messenger_;
  const FlutterDesktopMessageResponseHandle* handle_;
};

// user_data is the address of the handler slot registered by SetMessageHandler.
void ForwardToHandler(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message, void* user_data) {
  // A copy: the handler may replace or remove itself while it runs.
  BinaryMessageHandler handler = *static_cast<BinaryMessageHandler*>(user_data);
  // Shared so that every copy of the reply refers to one handle; the destructor runs when the last
  // copy goes away.
  auto pending = std::make_shared<PendingResponse>(messenger, message->response_handle);
  BinaryReply reply = [pending](const uint8_t* data, size_t size) { pending->Send(data, size); };
  handler(message->message, message->message_size, std::move(reply));
}

void ForwardReply(const uint8_t* data, size_t data_size, void* user_data) {
  // Takes back ownership of the reply allocated in Send, so it is freed after this single call.
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  (*reply)(data, data_size);
}

}  // namespace

// ------------------------------------------------------------------ messenger

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger) : messenger_(core_messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                               BinaryReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  auto owned = std::make_unique<BinaryReply>(std::move(reply));
  // If the send fails the callback will not run, so owned keeps the reply and frees it at scope
  // exit; on success ownership passes to ForwardReply.
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size, ForwardReply,
                                           owned.get())) {
    owned.release();  // ForwardReply frees it.
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (!handler) {
    // The C callback is cleared before the slot is erased, so the C side never holds the address
    // of a freed handler.
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  // operator[] reuses an existing slot, so replacing a handler keeps the address the C side
  // already has.
  BinaryMessageHandler& slot = handlers_[channel];
  slot = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), ForwardToHandler, &slot);
}

// ------------------------------------------------------------ reply manager

namespace internal {

ReplyManager::ReplyManager(BinaryReply reply_handler) : reply_handler_(std::move(reply_handler)) {}

ReplyManager::~ReplyManager() {
  if (!reply_handler_) return;
  std::cerr << kUnansweredWarning << std::endl;
  // Moved out and explicitly nulled, since a moved-from std::function need not be empty; any later
  // call then sees no handler.
  BinaryReply reply = std::move(reply_handler_);
  reply_handler_ = nullptr;
  reply(nullptr, 0);
}

void ReplyManager::SendResponseData(const std::vector<uint8_t>* data) {
  if (!reply_handler_) {
    std::cerr << "Error: Only one of Success, Error, or NotImplemented can be called,"
              << " and it can be called exactly once. Ignoring duplicate result." << std::endl;
    return;
  }
  BinaryReply reply = std::move(reply_handler_);
  reply_handler_ = nullptr;
  // An empty vector is sent as (null, 0), the same as no data.
  if (data == nullptr || data->empty()) {
    reply(nullptr, 0);
  } else {
    reply(data->data(), data->size());
  }
}

}  // namespace internal

// ------------------------------------------------------------------ registrar

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar) : registrar_(registrar) {
  messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopPluginRegistrarGetMessenger(registrar));
}

PluginRegistrar::~PluginRegistrar() {
  // Plug-ins go first: they may still talk to the messenger on the way out.
  plugins_.clear();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.insert(std::move(plugin)); }

}  // namespace flutter
