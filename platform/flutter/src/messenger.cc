// Message passing between the platform receivers and the (scripted)
// application side.

#include <flutter_messenger.h>

#include <mutex>
#include <set>

#include "engine.h"
#include "transcript.h"

// One handle is created per delivered message. It ties the answer callback to the messenger the
// message came through, so DropPendingResponses can find all of a messenger's handles when its
// engine is destroyed.
struct _FlutterPlatformMessageResponseHandle {
  const FlutterDesktopMessenger* messenger = nullptr;
  std::function<void(const uint8_t*, size_t)> reply;
};

namespace standin {
namespace {

// Handles that still wait for their answer. A handle not in here (answered,
// or its engine gone) is ignored, so a late or repeated answer cannot reach
// freed memory.
std::mutex& HandlesMutex() {
  // Every read or change of the live handle set happens under this lock.
  static std::mutex mutex;
  return mutex;
}
std::set<_FlutterPlatformMessageResponseHandle*>& LiveHandles() {
  // The set is allocated with new and never freed, so it survives static destruction at exit.
  static auto* handles = new std::set<_FlutterPlatformMessageResponseHandle*>();
  return *handles;
}

// Removes the handle from the live set and takes ownership of it. A handle that was already
// answered, dropped or never issued yields null, so each handle is freed at most once.
std::unique_ptr<_FlutterPlatformMessageResponseHandle> TakeHandle(const FlutterDesktopMessageResponseHandle* handle) {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  auto* key = const_cast<_FlutterPlatformMessageResponseHandle*>(handle);
  if (LiveHandles().erase(key) == 0) return nullptr;
  return std::unique_ptr<_FlutterPlatformMessageResponseHandle>(key);
}

}  // namespace

void DeliverToPlatform(FlutterDesktopEngine& engine, const std::string& channel, const uint8_t* message,
                       size_t message_size, std::function<void(const uint8_t*, size_t)> reply) {
  // Receivers are matched by exact channel name.
  const auto it = engine.messenger.receivers.find(channel);
  if (it == engine.messenger.receivers.end() || it->second.callback == nullptr) {
    // Like the real engine: a channel without a receiver answers empty.
    if (reply) reply(nullptr, 0);
    return;
  }
  // The handle is registered before the receiver runs, because the receiver may answer
  // synchronously from inside its callback.
  auto* handle = new _FlutterPlatformMessageResponseHandle{&engine.messenger, std::move(reply)};
  {
    std::lock_guard<std::mutex> lock(HandlesMutex());
    LiveHandles().insert(handle);
  }
  FlutterDesktopMessage desktop_message = {};
  desktop_message.struct_size = sizeof(desktop_message);
  desktop_message.channel = channel.c_str();
  desktop_message.message = message;
  desktop_message.message_size = message_size;
  desktop_message.response_handle = handle;
  // The receiver is copied before the call, so the callback may replace or remove its own
  // registration without invalidating what is being called.
  const FlutterDesktopMessenger::Receiver receiver = it->second;
  receiver.callback(&engine.messenger, &desktop_message, receiver.user_data);
}

// Frees every still-unanswered handle of this messenger without calling its reply.
void DropPendingResponses(const FlutterDesktopMessenger& messenger) {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  auto& handles = LiveHandles();
  for (auto it = handles.begin(); it != handles.end();) {
    if ((*it)->messenger == &messenger) {
      delete *it;
      it = handles.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace standin

extern "C" {

FLUTTER_EXPORT bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                                const uint8_t* message, const size_t message_size) {
  return FlutterDesktopMessengerSendWithReply(messenger, channel, message, message_size, nullptr, nullptr);
}

FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger, const char* channel,
                                                         const uint8_t* message, const size_t message_size,
                                                         const FlutterDesktopBinaryReply reply, void* user_data) {
  if (messenger == nullptr || messenger->engine == nullptr || channel == nullptr) return false;
  FlutterDesktopEngine& engine = *messenger->engine;
  // The scripted application listens on no channel: it notes the message and
  // answers empty, later, as the real engine would.
  if (engine.transcript) engine.transcript->WriteOutgoing(channel, message, message_size);
  if (reply != nullptr) {
    // The empty answer is posted rather than called here, so reply never runs inside the caller's
    // send call.
    standin::PostTask(engine, [reply, user_data] { reply(nullptr, 0, user_data); });
  }
  return true;
}

FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                                        const FlutterDesktopMessageResponseHandle* handle,
                                                        const uint8_t* data, size_t data_length) {
  (void)messenger;
  if (handle == nullptr) return;
  std::unique_ptr<_FlutterPlatformMessageResponseHandle> owned = standin::TakeHandle(handle);
  if (!owned) return;
  // Empty data is normalized so the reply never gets a pointer without a length or a length
  // without a pointer: (ptr, 0) becomes (null, 0), and (null, 5) becomes (null, 0).
  if (owned->reply) owned->reply(data_length == 0 ? nullptr : data, data == nullptr ? 0 : data_length);
}

FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                                       FlutterDesktopMessageCallback callback, void* user_data) {
  if (messenger == nullptr || channel == nullptr) return;
  // A null callback removes the channel's receiver; later messages on that channel get an empty
  // answer.
  if (callback == nullptr) {
    messenger->receivers.erase(channel);
    return;
  }
  // Setting a channel again replaces the earlier receiver and its user data.
  messenger->receivers[channel] = FlutterDesktopMessenger::Receiver{callback, user_data};
}

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->engine == nullptr) return nullptr;
  return &registrar->engine->messenger;
}

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback) {
  // A later call replaces the earlier handler; the engine's destructor calls whichever handler is
  // set, once.
  if (registrar != nullptr) registrar->on_destroyed = callback;
}

FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->engine == nullptr) return nullptr;
  // Null until a view controller has been created for the engine.
  return registrar->engine->view;
}

}  // extern "C"
