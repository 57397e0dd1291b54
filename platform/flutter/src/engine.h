#pragma once
// The stand-in engine's objects behind the opaque references of the C API.
// Everything here lives on the platform thread.
#include <flutter_windows.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {
class ScriptPlayer;
class Transcript;
}  // namespace standin

struct FlutterDesktopMessenger {
  struct Receiver {
    FlutterDesktopMessageCallback callback = nullptr;
    void* user_data = nullptr;
  };
  FlutterDesktopEngine* engine = nullptr;
  std::map<std::string, Receiver> receivers;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine = nullptr;
  std::string plugin_name;
  FlutterDesktopOnPluginRegistrarDestroyed on_destroyed = nullptr;
};

struct FlutterDesktopView {
  FlutterDesktopEngine* engine = nullptr;
  HWND hwnd = nullptr;
};

struct FlutterDesktopEngine {
  FlutterDesktopEngine();
  ~FlutterDesktopEngine();
  FlutterDesktopEngine(const FlutterDesktopEngine&) = delete;
  FlutterDesktopEngine& operator=(const FlutterDesktopEngine&) = delete;

  std::wstring assets_path;
  std::string entrypoint;
  std::vector<std::string> entrypoint_arguments;
  bool running = false;

  FlutterDesktopMessenger messenger;
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
  FlutterDesktopView* view = nullptr;  // Owned by the view controller.

  VoidCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
  bool first_frame_done = false;

  // A message-only window that runs posted tasks and the script's timers.
  HWND task_window = nullptr;
  std::deque<std::function<void()>> tasks;

  std::unique_ptr<standin::Transcript> transcript;
  std::unique_ptr<standin::ScriptPlayer> player;
};

struct FlutterDesktopViewControllerState {
  std::unique_ptr<FlutterDesktopEngine> engine;
  std::unique_ptr<FlutterDesktopView> view;
};

namespace standin {

// Runs task on the platform thread from the message loop, after the caller
// has returned.
void PostTask(FlutterDesktopEngine& engine, std::function<void()> task);

// Runs every queued task now (tasks queued meanwhile wait for the next turn).
void RunTasks(FlutterDesktopEngine& engine);

// Produces one frame: repaints the view and reports the frame once to the
// next-frame callback. The first frame also starts the application script.
void ProduceFrame(FlutterDesktopEngine& engine);

// Delivers a message from the application side to the platform receiver of
// channel; reply gets the answer (empty when nobody receives the channel).
void DeliverToPlatform(FlutterDesktopEngine& engine, const std::string& channel, const uint8_t* message,
                       size_t message_size, std::function<void(const uint8_t*, size_t)> reply);

// Forgets every unanswered message of a messenger that goes away.
void DropPendingResponses(const FlutterDesktopMessenger& messenger);

}  // namespace standin
