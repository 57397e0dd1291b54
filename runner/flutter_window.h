#pragma once
// The main window: hosts the Flutter view, registers the plug-ins, owns every
// native channel object, shows itself on the first frame and routes the
// host's private window messages to their owners.
#include <flutter/dart_project.h>
#include <flutter/flutter_view_controller.h>

#include <memory>
#include <optional>

#include "channels/media_ownership_channel.h"
#include "channels/private_room_access_link_channel.h"
#include "channels/screen_capture_channel.h"
#include "channels/windows_tray_channel.h"
#include "channels/windows_tray_icon.h"
#include "readiness/windows_matrix_readiness_channel.h"
#include "revoke/windows_closed_chat_revoke_channel.h"
#include "updater/windows_website_update_channel.h"
#include "win32_window.h"
#include "zolmen/secret_text.h"

namespace zolmen {

class FlutterWindow : public Win32Window {
 public:
  // The project is copied; the initial link is moved in (moving it wipes the
  // source) and later handed to the access-link channel.
  FlutterWindow(const flutter::DartProject& project, std::optional<SecretText> initial_link);
  ~FlutterWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  void CreateChannels(flutter::BinaryMessenger* messenger);
  void OnFirstFrame() noexcept;

  // Declared in creation order; teardown goes the other way.
  flutter::DartProject project_;
  std::unique_ptr<flutter::FlutterViewController> flutter_controller_;
  std::unique_ptr<channels::ScreenCaptureChannel> screen_capture_channel_;
  std::optional<SecretText> initial_link_;
  std::unique_ptr<channels::PrivateRoomAccessLinkChannel> access_link_channel_;
  std::unique_ptr<channels::MediaOwnershipChannel> media_ownership_channel_;
  std::unique_ptr<readiness::WindowsMatrixReadinessChannel> readiness_channel_;
  std::unique_ptr<revoke::WindowsClosedChatRevokeChannel> revoke_channel_;
  std::unique_ptr<windows_updater::WindowsWebsiteUpdateChannel> update_channel_;
  std::unique_ptr<channels::WindowsTrayIcon> tray_icon_;
  std::unique_ptr<channels::WindowsTrayChannel> tray_channel_;
  bool exit_requested_ = false;
};

}  // namespace zolmen
