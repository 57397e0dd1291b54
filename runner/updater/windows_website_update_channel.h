#pragma once
// "app.zolmen.dizozuzazez/windows_website_update_v1": the native side of the
// self-update. Not built in this composition yet: the main window holds an
// empty slot for it, and completion messages find no channel.
namespace zolmen::windows_updater {

class WindowsWebsiteUpdateChannel {
 public:
  WindowsWebsiteUpdateChannel() = default;
  WindowsWebsiteUpdateChannel(const WindowsWebsiteUpdateChannel&) = delete;
  WindowsWebsiteUpdateChannel& operator=(const WindowsWebsiteUpdateChannel&) = delete;

  // Runs the completions the workers queued; called on the platform thread
  // when kUpdateCompletionMessage arrives.
  void DeliverCompletions() noexcept {}
};

}  // namespace zolmen::windows_updater
