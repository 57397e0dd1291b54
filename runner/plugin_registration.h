#pragma once
// Registration of the eight plug-in libraries the executable imports.
#include <flutter/plugin_registry.h>

namespace zolmen {

// Registers every plug-in with the registry, always in the same order.
void RegisterPluginSet(flutter::PluginRegistry* registry);

}  // namespace zolmen
