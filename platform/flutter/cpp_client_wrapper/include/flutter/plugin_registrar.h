#ifndef FLUTTER_PLUGIN_REGISTRAR_WRAPPER_H_
#define FLUTTER_PLUGIN_REGISTRAR_WRAPPER_H_

#include <flutter_plugin_registrar.h>

#include <memory>
#include <set>

#include "binary_messenger.h"

namespace flutter {

// Base of plug-in objects kept alive by a registrar.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The C++ face of a plug-in registrar: its messenger and the plug-ins it
// keeps alive.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace flutter

#endif  // FLUTTER_PLUGIN_REGISTRAR_WRAPPER_H_
