#include "flutter_window.h"

#include <utility>

#include "plugin_registration.h"
#include "readiness/build_pins.h"
#include "registered_messages.h"
#include "updater/update_completion_message.h"
#include "updater/update_composition.h"

namespace zolmen {
namespace {

// Clears the field before the object goes, so a message that arrives while
// it is being destroyed finds the slot empty rather than half an object.
template <typename T>
void Release(std::unique_ptr<T>& field) noexcept {
  std::unique_ptr<T> doomed = std::move(field);
  doomed.reset();
}

}  // namespace

FlutterWindow::FlutterWindow(const flutter::DartProject& project, std::optional<SecretText> initial_link)
    : project_(project), initial_link_(std::move(initial_link)) {}

FlutterWindow::~FlutterWindow() {
  Release(tray_channel_);
  Release(tray_icon_);
  Release(update_channel_);
  Release(revoke_channel_);
  Release(readiness_channel_);
  Release(media_ownership_channel_);
  Release(access_link_channel_);
  initial_link_.reset();  // wipes a link that was never handed over
  Release(screen_capture_channel_);
  Release(flutter_controller_);
}

bool FlutterWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  RECT frame{};
  ::GetClientRect(GetHandle(), &frame);
  flutter_controller_ =
      std::make_unique<flutter::FlutterViewController>(frame.right - frame.left, frame.bottom - frame.top, project_);
  // Without an engine or a view (missing application files) the window stays
  // hidden and creation fails.
  if (flutter_controller_->engine() == nullptr || flutter_controller_->view() == nullptr) return false;

  RegisterPluginSet(flutter_controller_->engine());
  CreateChannels(flutter_controller_->engine()->messenger());
  SetContent(flutter_controller_->view()->GetNativeWindow());

  flutter_controller_->engine()->SetNextFrameCallback([this] { OnFirstFrame(); });
  // The engine may not draw until asked; this makes sure a first frame comes.
  flutter_controller_->ForceRedraw();
  return true;
}

void FlutterWindow::CreateChannels(flutter::BinaryMessenger* messenger) {
  const HWND window = GetHandle();
  screen_capture_channel_ = std::make_unique<channels::ScreenCaptureChannel>(messenger, window);
  access_link_channel_ = std::make_unique<channels::PrivateRoomAccessLinkChannel>(messenger, std::move(initial_link_));
  initial_link_.reset();
  media_ownership_channel_ = std::make_unique<channels::MediaOwnershipChannel>(messenger);
  readiness_channel_ =
      std::make_unique<readiness::WindowsMatrixReadinessChannel>(messenger, readiness::BuildReadinessPins());
  // Revoke has no authority core here: every call is refused as disabled.
  revoke_channel_ = std::make_unique<revoke::WindowsClosedChatRevokeChannel>(messenger);
  // The update service holds what this build was configured with (the
  // delivered default: nothing, every flag false).
  update_channel_ = std::make_unique<windows_updater::WindowsWebsiteUpdateChannel>(
      messenger, window, std::make_unique<windows_updater::UpdateService>(windows_updater::ComposeUpdateService()));
  tray_icon_ = std::make_unique<channels::WindowsTrayIcon>(window);
  tray_channel_ = std::make_unique<channels::WindowsTrayChannel>(messenger, tray_icon_.get());
}

void FlutterWindow::OnFirstFrame() noexcept {
  // The window may already be gone when the frame is reported.
  if (GetHandle() != nullptr) Show();
}

void FlutterWindow::OnDestroy() {
  Release(tray_channel_);
  Release(tray_icon_);
  Release(update_channel_);
  Release(revoke_channel_);
  Release(readiness_channel_);
  Release(access_link_channel_);
  Release(media_ownership_channel_);
  Release(screen_capture_channel_);
  Release(flutter_controller_);
  Win32Window::OnDestroy();
}

LRESULT FlutterWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == kUpdateCompletionMessage) {
    if (update_channel_) update_channel_->DeliverCompletions();
    return 0;
  }
  if (message == channels::kTrayCallbackMessage) {
    if (tray_icon_) {
      switch (tray_icon_->InterpretIconEvent(wparam, lparam)) {
        case channels::TrayAction::restore:
          tray_icon_->RestoreWindow();
          break;
        case channels::TrayAction::exit:
          exit_requested_ = true;
          tray_icon_->RequestExit();
          break;
        case channels::TrayAction::none:
          break;
      }
    }
    return 0;
  }
  // A failed registration yields 0, which must never match.
  const UINT show_existing = ShowExistingWindowMessage();
  if (show_existing != 0 && message == show_existing) {
    if (tray_icon_) tray_icon_->RestoreWindow();
    return 0;
  }
  const UINT taskbar_created = TaskbarCreatedMessage();
  if (taskbar_created != 0 && message == taskbar_created) {
    if (tray_icon_) tray_icon_->ReAddIcon();
    return 0;
  }
  if (message == WM_CLOSE && !exit_requested_ && tray_icon_ && tray_icon_->HideToTray()) return 0;

  if (flutter_controller_) {
    const std::optional<LRESULT> result =
        flutter_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
    if (result.has_value()) return *result;
  }
  if (message == WM_FONTCHANGE && flutter_controller_ && flutter_controller_->engine() != nullptr) {
    flutter_controller_->engine()->ReloadSystemFonts();
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

}  // namespace zolmen
