/*
 * Wraps the C engine API. The constructor builds engine properties from a DartProject, creates the
 * engine and, only if creation succeeds, a messenger over it. Every other method checks engine_
 * and does nothing, or returns a neutral value, when it is null. Ownership can pass to a view
 * controller through RelinquishEngine, after which ShutDown only forgets the handle instead of
 * destroying the engine.
 */
#include "flutter/flutter_engine.h"

#include <vector>

#include "binary_messenger_impl.h"

namespace flutter {

FlutterEngine::FlutterEngine(const DartProject& project) {
  FlutterDesktopEngineProperties properties = {};
  // These pointers borrow the project's strings; they need only stay valid for the create call
  // below.
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();

  // The engine copies the arguments; these pointers need only outlive the call.
  std::vector<const char*> arguments;
  for (const std::string& argument : project.dart_entrypoint_arguments()) arguments.push_back(argument.c_str());
  properties.dart_entrypoint_argc = static_cast<int>(arguments.size());
  // With no arguments, argv is null rather than a pointer into an empty vector.
  properties.dart_entrypoint_argv = arguments.empty() ? nullptr : arguments.data();

  engine_ = FlutterDesktopEngineCreate(&properties);
  // On failure messenger_ stays null as well.
  if (engine_ == nullptr) return;
  messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopEngineGetMessenger(engine_));
}

FlutterEngine::~FlutterEngine() { ShutDown(); }

bool FlutterEngine::Run() { return Run(nullptr); }

bool FlutterEngine::Run(const char* entry_point) {
  if (engine_ == nullptr) return false;
  if (has_been_run_) return false;
  // A failed run leaves has_been_run_ false, so Run may be tried again; a successful one makes
  // later calls return false.
  has_been_run_ = FlutterDesktopEngineRun(engine_, entry_point);
  return has_been_run_;
}

void FlutterEngine::ShutDown() {
  // A relinquished engine is not destroyed here. Nulling engine_ in every case makes a second
  // ShutDown, including the one from the destructor, do nothing.
  if (engine_ != nullptr && owns_engine_) FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
}

std::chrono::nanoseconds FlutterEngine::ProcessMessages() {
  // With no engine there is no pending work, so the longest possible wait is returned.
  if (engine_ == nullptr) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(FlutterDesktopEngineProcessMessages(engine_));
}

void FlutterEngine::ReloadSystemFonts() {
  if (engine_ != nullptr) FlutterDesktopEngineReloadSystemFonts(engine_);
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(const std::string& plugin_name) {
  if (engine_ == nullptr) return nullptr;
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  if (engine_ == nullptr) return;
  next_frame_callback_ = std::move(callback);
  // this is passed as user data, so the object must still exist when the frame arrives.
  FlutterDesktopEngineSetNextFrameCallback(engine_, &FlutterEngine::OnNextFrame, this);
}

void FlutterEngine::OnNextFrame(void* user_data) {
  auto* self = static_cast<FlutterEngine*>(user_data);
  // Once only: the engine forgets the callback after calling it.
  std::function<void()> callback = std::move(self->next_frame_callback_);
  self->next_frame_callback_ = nullptr;
  if (callback) callback();
}

FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

}  // namespace flutter
