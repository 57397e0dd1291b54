/*
 * Builds an engine from the project, hands it to a C view controller, and wraps the controller's
 * view. On either failure the controller and engine accessors are left null. Because the C
 * controller owns the engine afterwards, both failure cleanup and the destructor null the
 * FlutterEngine's handle so it never destroys or uses the freed engine.
 */
#include "flutter/flutter_view_controller.h"

#include <iostream>

namespace flutter {

FlutterViewController::FlutterViewController(int width, int height, const DartProject& project) {
  engine_ = std::make_shared<FlutterEngine>(project);
  if (engine_->engine_ == nullptr) {
    // Without an engine there is nothing to show: both accessors stay null.
    engine_.reset();
    return;
  }
  // After RelinquishEngine the FlutterEngine no longer destroys the engine itself.
  controller_ = FlutterDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    // The failed create has freed the engine; forget it.
    engine_->engine_ = nullptr;
    engine_.reset();
    return;
  }
  view_ = std::make_unique<FlutterView>(FlutterDesktopViewControllerGetView(controller_));
}

FlutterViewController::~FlutterViewController() {
  if (controller_ != nullptr) FlutterDesktopViewControllerDestroy(controller_);
  if (engine_) engine_->engine_ = nullptr;  // Gone with the controller.
}

void FlutterViewController::ForceRedraw() {
  if (controller_ != nullptr) FlutterDesktopViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                                       LPARAM lparam) {
  if (controller_ == nullptr) return std::nullopt;
  LRESULT result = 0;
  if (!FlutterDesktopViewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wparam, lparam, &result)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace flutter
