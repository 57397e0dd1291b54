// The engine and view controller of the C API: start-up checks, the task
// queue on the platform thread, frames, and the registrars.

#include "engine.h"

#include <algorithm>
#include <iostream>

#include "plugin_records.h"
#include "script_player.h"
#include "text.h"
#include "transcript.h"
#include "view_window.h"

namespace standin {

namespace {

// Class name registered once per process for the message-only windows that run each engine's
// posted tasks; TaskProcedure finds the owning engine through GWLP_USERDATA.
constexpr wchar_t kTaskWindowClassName[] = L"FLUTTER_STANDIN_TASKS";
// Private message that PostTask sends to wake the task window; it lies in the WM_APP range, so it
// cannot collide with system messages.
constexpr UINT kRunTasksMessage = WM_APP + 1;

// Every engine created by FlutterDesktopEngineCreate and not yet destroyed, in creation order;
// FlutterStandinCurrentEngine returns the last one. The vector is allocated with new and never
// freed, so engine destructors that run during process exit can still use it.
std::vector<FlutterDesktopEngine*>& LiveEngines() {
  static auto* engines = new std::vector<FlutterDesktopEngine*>();
  return *engines;
}

// Routes a task window's messages to its engine. The engine's destructor clears the user data
// before destroying the window, so messages that arrive during teardown fall through to
// DefWindowProcW.
LRESULT CALLBACK TaskProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* engine = reinterpret_cast<FlutterDesktopEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (engine != nullptr) {
    if (message == kRunTasksMessage) {
      RunTasks(*engine);
      return 0;
    }
    if (message == WM_TIMER) {
      // Timer ids go to the engine's script player; timers that fire before the first frame has
      // created a player are swallowed.
      if (engine->player) engine->player->OnTimer(static_cast<UINT_PTR>(wparam));
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateTaskWindow(FlutterDesktopEngine* engine) {
  // A function-local static registers the class once, on first use. If the class name is already
  // registered in the process, that still counts as success.
  static const bool registered = [] {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = TaskProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTaskWindowClassName;
    return RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  // HWND_MESSAGE makes a message-only window: it is never shown but still receives posted messages
  // and WM_TIMER.
  HWND window = CreateWindowExW(0, kTaskWindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // The engine pointer is stored after creation, so messages sent during CreateWindowExW see null
  // and go to DefWindowProcW.
  if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  return window;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The engine cannot start without its three inputs; say which one is missing.
bool CheckStartInputs(const FlutterDesktopEngineProperties& properties, std::wstring* assets_path) {
  struct Input {
    const wchar_t* path;
    bool directory;
    const char* what;
  };
  // Inputs are checked in this order and the first failure ends the check, so only one problem is
  // reported per call; for example, a missing assets folder hides a missing ICU file.
  const Input inputs[] = {{properties.assets_path, true, "assets folder"},
                          {properties.icu_data_path, false, "ICU data file"},
                          {properties.aot_library_path, false, "application library"}};
  for (const Input& input : inputs) {
    if (input.path == nullptr || input.path[0] == L'\0') {
      std::cerr << "Engine start refused: no " << input.what << " given." << std::endl;
      return false;
    }
    // Each path is resolved against the executable's folder before its existence is checked, so
    // relative paths work the same way the header describes.
    const std::wstring resolved = ResolveAgainstExecutable(input.path);
    // The assets input must be a directory and the other two must be regular files; a directory
    // that happens to have the ICU file's name is refused.
    if (!(input.directory ? IsDirectory(resolved) : IsFile(resolved))) {
      std::cerr << "Engine start refused: " << input.what << " not found: " << ToUtf8(resolved) << std::endl;
      return false;
    }
  }
  *assets_path = ResolveAgainstExecutable(properties.assets_path);
  return true;
}

}  // namespace

// Queues the task and wakes the task window. With no task window, the task waits until
// FlutterDesktopEngineProcessMessages drains the queue. Each call posts its own wake-up, so later
// wake-ups may find the queue already empty.
void PostTask(FlutterDesktopEngine& engine, std::function<void()> task) {
  engine.tasks.push_back(std::move(task));
  if (engine.task_window != nullptr) PostMessageW(engine.task_window, kRunTasksMessage, 0, 0);
}

void RunTasks(FlutterDesktopEngine& engine) {
  std::deque<std::function<void()>> due;
  // Swapping the queue out first sends tasks posted while these run into engine.tasks, where they
  // wait for the next turn; a task that reposts itself therefore cannot keep this loop running
  // forever.
  due.swap(engine.tasks);
  while (!due.empty()) {
    // The task is moved out and popped before it is called, so the deque never holds the task that
    // is currently running.
    std::function<void()> task = std::move(due.front());
    due.pop_front();
    task();
  }
}

void ProduceFrame(FlutterDesktopEngine& engine) {
  // Passing FALSE requests a WM_PAINT for the view's window without erasing its background first.
  if (engine.view != nullptr && engine.view->hwnd != nullptr) InvalidateRect(engine.view->hwnd, nullptr, FALSE);
  // first is read before the flag is set, so only the engine's very first frame sees it as true.
  const bool first = !engine.first_frame_done;
  engine.first_frame_done = true;
  if (engine.next_frame_callback != nullptr) {
    VoidCallback callback = engine.next_frame_callback;
    void* user_data = engine.next_frame_user_data;
    // The callback is cleared before it is called, so it fires only once. If it registers a new
    // callback, that one waits for the following frame.
    engine.next_frame_callback = nullptr;
    engine.next_frame_user_data = nullptr;
    callback(user_data);
  }
  // The script player starts only on the first frame. It keeps a reference to the engine, which is
  // why the engine's destructor resets the player before tearing anything else down.
  if (first && engine.view != nullptr) {
    engine.player = std::make_unique<ScriptPlayer>(engine);
    engine.player->Start();
  }
}

}  // namespace standin

// The messenger points back at its engine, so code holding only a messenger or registrar can reach
// the engine's task queue and transcript.
FlutterDesktopEngine::FlutterDesktopEngine() { messenger.engine = this; }

FlutterDesktopEngine::~FlutterDesktopEngine() {
  auto& live = standin::LiveEngines();
  // The engine leaves the live list first, so FlutterStandinCurrentEngine cannot return an engine
  // that is partway through destruction.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The player is destroyed while the task window, registrars and messenger it may use still
  // exist.
  player.reset();
  if (task_window != nullptr) {
    // Clearing the user data before DestroyWindow stops TaskProcedure from reaching this engine
    // through messages delivered during the window's destruction.
    SetWindowLongPtrW(task_window, GWLP_USERDATA, 0);
    DestroyWindow(task_window);
  }
  // Each registrar's destruction handler is called with the registrar still alive; the registrars
  // themselves are freed later, together with the map.
  for (auto& [name, registrar] : registrars) {
    if (registrar->on_destroyed != nullptr) registrar->on_destroyed(registrar.get());
  }
  // Receivers are dropped and unanswered response handles are freed, so a late
  // FlutterDesktopMessengerSendResponse for this engine finds no live handle and does nothing.
  messenger.receivers.clear();
  standin::DropPendingResponses(messenger);
}

extern "C" {

FLUTTER_EXPORT FlutterDesktopEngineRef FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* properties) {
  if (properties == nullptr) return nullptr;
  std::wstring assets_path;
  // Start inputs are checked before anything is allocated; on failure the reason goes to standard
  // error and the function returns null.
  if (!standin::CheckStartInputs(*properties, &assets_path)) return nullptr;
  auto engine = std::make_unique<FlutterDesktopEngine>();
  engine->assets_path = assets_path;
  if (properties->dart_entrypoint != nullptr) engine->entrypoint = properties->dart_entrypoint;
  // argc is read only when argv is non-null. Null entries become empty strings so argument
  // positions are kept: argc 2 with argv {"a", null} gives {"a", ""}.
  if (properties->dart_entrypoint_argv != nullptr) {
    for (int i = 0; i < properties->dart_entrypoint_argc; ++i) {
      const char* argument = properties->dart_entrypoint_argv[i];
      engine->entrypoint_arguments.emplace_back(argument != nullptr ? argument : "");
    }
  }
  engine->task_window = standin::CreateTaskWindow(engine.get());
  // On failure the unique_ptr frees the engine. The engine was not yet added to the live list, so
  // the destructor's removal finds nothing to remove.
  if (engine->task_window == nullptr) return nullptr;
  standin::LiveEngines().push_back(engine.get());
  // Ownership passes to the caller, who either frees the engine with FlutterDesktopEngineDestroy
  // or hands it to FlutterDesktopViewControllerCreate.
  return engine.release();
}

FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  // Deleting a null pointer does nothing in C++, so a null engine also returns true.
  delete engine;
  return true;
}

FLUTTER_EXPORT bool FlutterDesktopEngineRun(FlutterDesktopEngineRef engine, const char* entry_point) {
  if (engine == nullptr) return false;
  // Running only records the entrypoint and marks the engine as running; nothing is scheduled
  // until a view controller posts the first frame. A null or empty argument keeps the current
  // entrypoint.
  if (entry_point != nullptr && entry_point[0] != '\0') engine->entrypoint = entry_point;
  engine->running = true;
  return true;
}

FLUTTER_EXPORT uint64_t FlutterDesktopEngineProcessMessages(FlutterDesktopEngineRef engine) {
  // Only tasks queued before this call run. Any tasks they post stay queued, which makes the
  // result 0 so the caller comes back at once.
  if (engine != nullptr) standin::RunTasks(*engine);
  // Idle: "a long time", kept within the signed range the wrapper converts to.
  return engine != nullptr && !engine->tasks.empty() ? 0 : static_cast<uint64_t>(INT64_MAX);
}

FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) { (void)engine; }

FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine,
                                                                                       const char* plugin_name) {
  if (engine == nullptr) return nullptr;
  // A null name shares the empty-name entry. The same name always yields the same registrar, which
  // is created on first request and owned by the engine.
  auto& slot = engine->registrars[plugin_name != nullptr ? plugin_name : ""];
  if (!slot) {
    slot = std::make_unique<FlutterDesktopPluginRegistrar>();
    slot->engine = engine;
    slot->plugin_name = plugin_name != nullptr ? plugin_name : "";
  }
  return slot.get();
}

FLUTTER_EXPORT FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine == nullptr ? nullptr : &engine->messenger;
}

FLUTTER_EXPORT void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine, VoidCallback callback,
                                                             void* user_data) {
  if (engine == nullptr) return;
  // A new callback replaces one that has not fired yet; passing a null callback cancels the
  // pending one.
  engine->next_frame_callback = callback;
  engine->next_frame_user_data = user_data;
}

FLUTTER_EXPORT FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int width, int height,
                                                                                  FlutterDesktopEngineRef engine) {
  // The engine is owned from the first line, so every failure return below destroys it, as the
  // header's transfer of ownership requires.
  std::unique_ptr<FlutterDesktopEngine> owned(engine);
  if (!owned) return nullptr;
  // An engine that is already running is not run again, so an entrypoint chosen by an earlier
  // FlutterDesktopEngineRun is kept.
  if (!owned->running && !FlutterDesktopEngineRun(owned.get(), nullptr)) return nullptr;
  HWND window = standin::CreateViewWindow(width, height);
  if (window == nullptr) return nullptr;
  auto controller = std::make_unique<FlutterDesktopViewControllerState>();
  controller->view = std::make_unique<FlutterDesktopView>();
  controller->view->engine = owned.get();
  controller->view->hwnd = window;
  // The engine holds a non-owning pointer to the view. FlutterDesktopViewControllerDestroy resets
  // the engine explicitly before the view struct is freed with the controller.
  owned->view = controller->view.get();
  controller->engine = std::move(owned);
  // The application draws its first frame as soon as it runs.
  FlutterDesktopEngine* running = controller->engine.get();
  // The first frame is posted rather than produced here, so it arrives after this function
  // returns, once the caller has had a chance to set a next-frame callback.
  standin::PostTask(*running, [running] { standin::ProduceFrame(*running); });
  return controller.release();
}

FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  // The engine goes first: its script must not outlive the view it drives.
  HWND window = controller->view ? controller->view->hwnd : nullptr;
  // Resetting the engine stops its player and task window while the view window still exists; the
  // window handle was read beforehand from the view struct.
  controller->engine.reset();
  if (window != nullptr) DestroyWindow(window);
  delete controller;
}

FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopViewControllerGetEngine(FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->engine.get();
}

FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->view.get();
}

FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr || !controller->engine) return;
  FlutterDesktopEngine* engine = controller->engine.get();
  // Each request posts its own frame, so two requests before the loop turns produce two frames; a
  // pending next-frame callback fires on the first of them.
  standin::PostTask(*engine, [engine] { standin::ProduceFrame(*engine); });
}

FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(FlutterDesktopViewControllerRef controller,
                                                                         HWND hwnd, UINT message, WPARAM wparam,
                                                                         LPARAM lparam, LRESULT* result) {
  // The stand-in view needs nothing from the top-level window.
  (void)controller, (void)hwnd, (void)message, (void)wparam, (void)lparam, (void)result;
  // Returning false leaves every top-level window message to the caller's own handling.
  return false;
}

FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  return view == nullptr ? nullptr : view->hwnd;
}

// Returns the most recently created engine that is still alive, or null when none exists.
FLUTTER_EXPORT FlutterDesktopEngineRef FlutterStandinCurrentEngine(void) {
  const auto& live = standin::LiveEngines();
  return live.empty() ? nullptr : live.back();
}

FLUTTER_EXPORT bool FlutterStandinSendToPlatform(FlutterDesktopEngineRef engine, const char* channel,
                                                 const uint8_t* message, size_t message_size,
                                                 FlutterDesktopBinaryReply reply, void* user_data) {
  // A null channel is refused without calling reply. Otherwise reply is called at most once:
  // immediately with an empty answer when no receiver exists, or later when the receiver responds.
  if (engine == nullptr || channel == nullptr) return false;
  standin::DeliverToPlatform(*engine, channel, message, message_size,
                             [reply, user_data](const uint8_t* data, size_t size) {
                               // A null reply is allowed; the message is still delivered and the
                               // answer is dropped.
                               if (reply != nullptr) reply(data, size, user_data);
                             });
  return true;
}

}  // extern "C"
