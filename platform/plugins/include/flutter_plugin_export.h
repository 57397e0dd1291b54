#ifndef FLUTTER_PLUGIN_EXPORT_H_
#define FLUTTER_PLUGIN_EXPORT_H_

// Shared by the plug-in stand-ins' headers: exported when building a
// plug-in library, imported by the host.
#ifndef FLUTTER_PLUGIN_EXPORT
#ifdef FLUTTER_PLUGIN_IMPL
#define FLUTTER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define FLUTTER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#endif

#endif  // FLUTTER_PLUGIN_EXPORT_H_
