#ifndef FLUTTER_FLUTTER_ENGINE_H_
#define FLUTTER_FLUTTER_ENGINE_H_

#include <flutter_windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "dart_project.h"
#include "plugin_registrar.h"
#include "plugin_registry.h"

namespace flutter {

// Owns an engine (until a view controller takes it over).
class FlutterEngine : public PluginRegistry {
 public:
  explicit FlutterEngine(const DartProject& project);
  ~FlutterEngine() override;
  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  // Starts the project's entrypoint.
  bool Run();
  // Starts the named entrypoint (null or empty for the project's).
  bool Run(const char* entry_point);

  // Stops the engine and frees it (when this object owns it).
  void ShutDown();

  // Runs due tasks; returns the time until the next one.
  std::chrono::nanoseconds ProcessMessages();

  void ReloadSystemFonts();

  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;

  BinaryMessenger* messenger() { return messenger_.get(); }

  // Calls callback once, after the next frame.
  void SetNextFrameCallback(std::function<void()> callback);

 private:
  friend class FlutterViewController;

  // Gives up ownership (the view controller's C object takes it).
  FlutterDesktopEngineRef RelinquishEngine();

  static void OnNextFrame(void* user_data);

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessenger> messenger_;
  bool owns_engine_ = true;
  bool has_been_run_ = false;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#endif  // FLUTTER_FLUTTER_ENGINE_H_
