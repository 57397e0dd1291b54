/*
 * Declares the C registration entry point of the record_windows plug-in, taking the desktop
 * registrar and using the shared export macro.
 */
#ifndef FLUTTER_PLUGIN_RECORD_WINDOWS_PLUGIN_C_API_H_
#define FLUTTER_PLUGIN_RECORD_WINDOWS_PLUGIN_C_API_H_

#include <flutter_plugin_registrar.h>

#include "../flutter_plugin_export.h"

#if defined(__cplusplus)
extern "C" {
#endif

FLUTTER_PLUGIN_EXPORT void RecordWindowsPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_PLUGIN_RECORD_WINDOWS_PLUGIN_C_API_H_
