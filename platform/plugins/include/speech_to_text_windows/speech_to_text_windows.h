/*
 * Declares the speech_to_text_windows registration entry point and defines the export macro
 * itself, only when no earlier header has, with the same choice as the shared definition.
 */
#ifndef FLUTTER_PLUGIN_SPEECH_TO_TEXT_WINDOWS_H_
#define FLUTTER_PLUGIN_SPEECH_TO_TEXT_WINDOWS_H_

#include <flutter_plugin_registrar.h>

#ifndef FLUTTER_PLUGIN_EXPORT
#ifdef FLUTTER_PLUGIN_IMPL
#define FLUTTER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define FLUTTER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#endif

#if defined(__cplusplus)
extern "C" {
#endif

FLUTTER_PLUGIN_EXPORT void SpeechToTextWindowsRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_PLUGIN_SPEECH_TO_TEXT_WINDOWS_H_
