/*
 * Registers the fixed set of Flutter plug-ins with one registry. Each plug-in gets a registrar
 * looked up by its own name string, which is then passed to that plug-in's C registration
 * function.
 */
#include "plugin_registration.h"

#include <connectivity_plus/connectivity_plus_windows_plugin.h>
#include <file_selector_windows/file_selector_windows.h>
#include <flutter_secure_storage_windows/flutter_secure_storage_windows_plugin.h>
#include <flutter_webrtc/flutter_web_r_t_c_plugin.h>
#include <livekit_client/live_kit_plugin.h>
#include <record_windows/record_windows_plugin_c_api.h>
#include <speech_to_text_windows/speech_to_text_windows.h>
#include <sqlcipher_flutter_libs/sqlite3_flutter_libs_plugin.h>

namespace zolmen {

// Each call is independent of the others, and the first registry lookup or registration step
// happens before any later one. A new plug-in needs both an include above and a line here whose
// registrar name matches the one that plug-in expects.
void RegisterPluginSet(flutter::PluginRegistry* registry) {
  ConnectivityPlusWindowsPluginRegisterWithRegistrar(registry->GetRegistrarForPlugin("ConnectivityPlusWindowsPlugin"));
  FileSelectorWindowsRegisterWithRegistrar(registry->GetRegistrarForPlugin("FileSelectorWindows"));
  FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
      registry->GetRegistrarForPlugin("FlutterSecureStorageWindowsPlugin"));
  FlutterWebRTCPluginRegisterWithRegistrar(registry->GetRegistrarForPlugin("FlutterWebRTCPlugin"));
  LiveKitPluginRegisterWithRegistrar(registry->GetRegistrarForPlugin("LiveKitPlugin"));
  RecordWindowsPluginCApiRegisterWithRegistrar(registry->GetRegistrarForPlugin("RecordWindowsPluginCApi"));
  SpeechToTextWindowsRegisterWithRegistrar(registry->GetRegistrarForPlugin("SpeechToTextWindows"));
  Sqlite3FlutterLibsPluginRegisterWithRegistrar(registry->GetRegistrarForPlugin("Sqlite3FlutterLibsPlugin"));
}

}  // namespace zolmen
