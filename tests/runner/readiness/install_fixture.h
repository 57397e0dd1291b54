#pragma once
// Builds a test installation in a folder: the program under a given name,
// "sqlite3.dll", and the readiness files and a test release configuration
// with their pins ("release.configuration") written by the release tool's
// library. Shared by the install tests and the readiness
// benchmark.
#include <zolmen/secure_bytes.h>

#include <cstdint>
#include <string>
#include <vector>

#include "readiness_pins.h"

namespace zolmen::readiness::test {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes ReadBytes(const std::wstring& path);
[[nodiscard]] bool WriteBytes(const std::wstring& path, const Bytes& bytes);
void RemoveTree(const std::wstring& path);
// A test configuration with these pins and the default composition
// otherwise (no updater, every flag false), as the release tool writes it.
[[nodiscard]] bool WriteConfigurationFile(const std::wstring& path, const ReadinessPinSet& pins);
inline constexpr wchar_t kConfigurationFileName[] = L"release.configuration";

// Whether the installation also holds the stand-in engine and its data
// folder (for a program that answers through a channel).
enum class EngineFiles { none, placed };

struct InstallationParts {
  std::wstring program;          // full path of the program to install
  std::wstring executable_name;  // its name in the installation
  std::wstring library;          // full path of the library installed as sqlite3.dll
  std::uint64_t library_size;    // padded with zeros up to this size when not 0
  EngineFiles engine;
};

// Replaces root with a fresh installation; the completed pins, or pins with
// `enabled` false when something could not be written or attested.
[[nodiscard]] ReadinessPinSet BuildInstallation(const std::wstring& root, const InstallationParts& parts,
                                                const SecureBytes& signing_key);

}  // namespace zolmen::readiness::test
