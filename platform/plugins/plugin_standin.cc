// One stand-in plug-in library; the build names it (header, registration
// function, plug-in name) through ZOLMEN_PLUGIN_* definitions. Registering
// only records that it happened.

#include ZOLMEN_PLUGIN_HEADER

#include <flutter_standin_testing.h>

void ZOLMEN_PLUGIN_REGISTER(FlutterDesktopPluginRegistrarRef registrar) {
  FlutterStandinRecordPluginRegistration(registrar, ZOLMEN_PLUGIN_NAME);
}
