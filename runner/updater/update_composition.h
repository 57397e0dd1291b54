#pragma once
// What this build composes into the update service: fixed when it was
// configured (the release configuration), never chosen at run time.
#include "update_service.h"

namespace zolmen::windows_updater {

// The flags of the build's configuration; the update engine when it names
// a release origin, and the public profile when it holds the public values.
// Without a configuration: no component and every flag false.
[[nodiscard]] ServiceComposition ComposeUpdateService();

}  // namespace zolmen::windows_updater
