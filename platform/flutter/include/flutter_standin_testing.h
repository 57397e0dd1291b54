#ifndef FLUTTER_STANDIN_TESTING_H_
#define FLUTTER_STANDIN_TESTING_H_

// Functions that only the stand-in embedding offers, for tests and for the
// stand-in plug-ins. The real embedding has none of them: the host never
// uses this header.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "flutter_windows.h"

#if defined(__cplusplus)
extern "C" {
#endif

// The engine created last that still exists, or null.
FLUTTER_EXPORT FlutterDesktopEngineRef FlutterStandinCurrentEngine(void);

// Delivers a message on a channel as if the application had sent it. The
// reply arrives on the platform thread through reply (possibly before this
// returns); an empty reply means the channel has no receiver. Returns false
// (and never calls reply) when engine or channel is null.
FLUTTER_EXPORT bool FlutterStandinSendToPlatform(FlutterDesktopEngineRef engine, const char* channel,
                                                 const uint8_t* message, size_t message_size,
                                                 FlutterDesktopBinaryReply reply, void* user_data);

// Called by a stand-in plug-in when its registration function runs.
FLUTTER_EXPORT void FlutterStandinRecordPluginRegistration(FlutterDesktopPluginRegistrarRef registrar,
                                                           const char* plugin_name);

// The plug-ins that registered in this process, in order; null past the end.
FLUTTER_EXPORT size_t FlutterStandinRegisteredPluginCount(void);
FLUTTER_EXPORT const char* FlutterStandinRegisteredPlugin(size_t index);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // FLUTTER_STANDIN_TESTING_H_
