#pragma once
// "de.dizurarozu.ruviderar/screen_capture": lets the application exclude the
// main window from screen capture while sensitive content is shown. The
// system holds the affinity; the channel lifts it when it goes away.
#include <windows.h>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>

#include <memory>

#include "channel_binding.h"

namespace zolmen::channels {

// Sets WDA_EXCLUDEFROMCAPTURE (protect) or WDA_NONE on a window of this
// process and thread. False when the window is gone, belongs elsewhere, or
// the system refuses the affinity.
[[nodiscard]] bool ApplyCaptureProtection(HWND window, bool protect) noexcept;

class ScreenCaptureChannel {
 public:
  // window: the main window's top-level handle, not owned. The window starts
  // unprotected.
  ScreenCaptureChannel(flutter::BinaryMessenger* messenger, HWND window);
  ~ScreenCaptureChannel();
  ScreenCaptureChannel(const ScreenCaptureChannel&) = delete;
  ScreenCaptureChannel& operator=(const ScreenCaptureChannel&) = delete;

 private:
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

  HWND window_;
  ChannelBinding binding_;  // last: bound after the state above, unbound before it goes
};

}  // namespace zolmen::channels
