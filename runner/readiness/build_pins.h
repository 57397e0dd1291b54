#pragma once
// The pin set this build was configured with (ZOLMEN_READINESS_PIN_FILE);
// the empty default set when none was given.
#include "readiness_pins.h"

namespace zolmen::readiness {

[[nodiscard]] ReadinessPinSet BuildReadinessPins();

}  // namespace zolmen::readiness
