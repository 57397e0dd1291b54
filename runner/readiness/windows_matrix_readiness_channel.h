#pragma once
// "app.zolmen.dizozuzazez/windows_matrix_readiness": answers
// "getReadinessV2" with the readiness report of this installation, or null
// when the host cannot vouch for it. A build without pins holds the empty
// set and always answers null.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>

#include "channels/channel_binding.h"
#include "install_system.h"
#include "readiness_pins.h"
#include "readiness_verification.h"

namespace zolmen::readiness {

// The 18-entry reply map of a report.
[[nodiscard]] flutter::EncodableValue ReadinessReportValue(const ReadinessReport& report);

class WindowsMatrixReadinessChannel {
 public:
  // The host's composition: the real install probes.
  WindowsMatrixReadinessChannel(flutter::BinaryMessenger* messenger, ReadinessPinSet pins);
  // system: the probes' view of the process; it must outlive the channel.
  WindowsMatrixReadinessChannel(flutter::BinaryMessenger* messenger, ReadinessPinSet pins, const InstallSystem& system);
  WindowsMatrixReadinessChannel(const WindowsMatrixReadinessChannel&) = delete;
  WindowsMatrixReadinessChannel& operator=(const WindowsMatrixReadinessChannel&) = delete;

 private:
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

  const ReadinessPinSet pins_;
  const InstallSystem& system_;
  channels::ChannelBinding binding_;
};

}  // namespace zolmen::readiness
