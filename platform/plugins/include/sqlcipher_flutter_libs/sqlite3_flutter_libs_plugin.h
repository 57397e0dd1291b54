/*
 * Declares the C entry point that registers the sqlite3_flutter_libs plug-in with a desktop
 * registrar, using the shared export macro.
 */
#ifndef FLUTTER_PLUGIN_SQLITE3_FLUTTER_LIBS_PLUGIN_H_
#define FLUTTER_PLUGIN_SQLITE3_FLUTTER_LIBS_PLUGIN_H_

#include <flutter_plugin_registrar.h>

#include "../flutter_plugin_export.h"

#if defined(__cplusplus)
extern "C" {
#endif

FLUTTER_PLUGIN_EXPORT void Sqlite3FlutterLibsPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_PLUGIN_SQLITE3_FLUTTER_LIBS_PLUGIN_H_
