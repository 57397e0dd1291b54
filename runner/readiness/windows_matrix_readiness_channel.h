#pragma once
// "app.zolmen.dizozuzazez/windows_matrix_readiness": the storage readiness
// attestation. Not built in this composition yet: the main window holds an
// empty slot for it.
namespace zolmen::readiness {

class WindowsMatrixReadinessChannel {
 public:
  WindowsMatrixReadinessChannel() = default;
  WindowsMatrixReadinessChannel(const WindowsMatrixReadinessChannel&) = delete;
  WindowsMatrixReadinessChannel& operator=(const WindowsMatrixReadinessChannel&) = delete;
};

}  // namespace zolmen::readiness
