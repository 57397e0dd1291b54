/*
 * Keeps a process-wide, append-only list of plug-in names in registration order. One mutex guards
 * the list for the C functions that record and read names and for RegisteredPlugins, which returns
 * a copy.
 */
#include "plugin_records.h"

#include <flutter_standin_testing.h>

#include <mutex>

namespace standin {

namespace {
std::mutex& RecordsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& Records() {
  // The list is never freed, so names stay readable while the process exits.
  static auto* records = new std::vector<std::string>();
  return *records;
}
}  // namespace

std::vector<std::string> RegisteredPlugins() {
  std::lock_guard<std::mutex> lock(RecordsMutex());
  // Returns a copy taken under the lock, so the caller can use it while other threads keep
  // recording.
  return Records();
}

}  // namespace standin

extern "C" {

FLUTTER_EXPORT void FlutterStandinRecordPluginRegistration(FlutterDesktopPluginRegistrarRef registrar,
                                                           const char* plugin_name) {
  (void)registrar;
  std::lock_guard<std::mutex> lock(standin::RecordsMutex());
  // Duplicate names are kept as separate entries, and a null name is recorded as an empty string.
  standin::Records().emplace_back(plugin_name != nullptr ? plugin_name : "");
}

FLUTTER_EXPORT size_t FlutterStandinRegisteredPluginCount(void) {
  std::lock_guard<std::mutex> lock(standin::RecordsMutex());
  return standin::Records().size();
}

FLUTTER_EXPORT const char* FlutterStandinRegisteredPlugin(size_t index) {
  std::lock_guard<std::mutex> lock(standin::RecordsMutex());
  const auto& records = standin::Records();
  // Records are never removed, so the pointer stays valid.
  return index < records.size() ? records[index].c_str() : nullptr;
}

}  // extern "C"
