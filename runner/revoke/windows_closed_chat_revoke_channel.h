#pragma once
// "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2": the closed-chat
// revoke authority. Not built in this composition yet: the main window
// holds an empty slot for it.
namespace zolmen::revoke {

class WindowsClosedChatRevokeChannel {
 public:
  WindowsClosedChatRevokeChannel() = default;
  WindowsClosedChatRevokeChannel(const WindowsClosedChatRevokeChannel&) = delete;
  WindowsClosedChatRevokeChannel& operator=(const WindowsClosedChatRevokeChannel&) = delete;
};

}  // namespace zolmen::revoke
