#pragma once
// The pin file of a release: one "key = value" line per pin, "#" starts a
// comment line, blank lines are ignored. The configure step reads the same
// form (cmake/ReadinessPins.cmake).
#include <string>
#include <string_view>

#include "readiness_pins.h"

namespace zolmen::release {

struct PinFileResult {
  readiness::ReadinessPinSet pins;
  std::string error;  // empty on success; names the line or field otherwise
};

// Every pin must appear once, except those listed in `optional_fields`
// (comma-separated), which keep their default when absent.
[[nodiscard]] PinFileResult ParsePinFile(std::string_view text, std::string_view optional_fields = {});

// All fifteen pins, in field order.
[[nodiscard]] std::string FormatPinFile(const readiness::ReadinessPinSet& pins);

}  // namespace zolmen::release
