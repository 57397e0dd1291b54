#pragma once
// Who the running program is: its executable and the package it runs in.
// Plain data, free of Windows headers.
#include <string>

#include "readiness_pins.h"

namespace zolmen::readiness {

// The only executable name an attested installation runs as (case matters).
inline constexpr char kExecutableName[] = "ZOLMEN.exe";

struct InstallIdentity {
  std::wstring executable_path;  // as the system reports it
  std::string executable_name;   // the part after the last separator
  std::string package_full_name;
  std::string application_user_model_id;
  std::string file_version;  // "major.minor.build.revision"
};

// The identity rules that need no file system: the executable name, the
// package names and the version. The path rule is checked where the path
// can be resolved (IdentityMatchesPins).
[[nodiscard]] bool IdentityFieldsMatchPins(const InstallIdentity& identity, const ReadinessPinSet& pins) noexcept;

}  // namespace zolmen::readiness
