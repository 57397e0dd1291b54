// The engine's C API for the native fuzz build, where there is no engine.
// The wrapper's messenger implementation refers to these; the fuzz targets
// deliver messages through FakeMessenger instead, so reaching any of them is
// a fault in a target.
#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Unreachable(const char* function) {
  std::fprintf(stderr, "%s has no engine in the native fuzz build\n", function);
  std::abort();
}

}  // namespace

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef, const char*, const uint8_t*, const size_t) {
  Unreachable(__func__);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef, const char*, const uint8_t*, const size_t,
                                          const FlutterDesktopBinaryReply, void*) {
  Unreachable(__func__);
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef, const FlutterDesktopMessageResponseHandle*,
                                         const uint8_t*, size_t) {
  Unreachable(__func__);
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef, const char*, FlutterDesktopMessageCallback, void*) {
  Unreachable(__func__);
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef) {
  Unreachable(__func__);
}
