#pragma once
// Shared by the engine's tests: a scratch store folder per test, engines
// composed on it, values that pass the channel's rules, and raw file access.
#include <cstdint>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "updater/engine/engine_configuration.h"
#include "updater/update_records.h"

namespace zolmen::windows_updater::engine::testing {

// A folder for the engine's store that does not exist yet (the engine
// creates it), removed with its files at the end.
class ScratchStore : public test_support::ScratchFolder {
 public:
  ScratchStore() : ScratchFolder(L"zolmen-updater-") {}
};

// An engine configuration on `store` with short waits, for the origin
// "localhost" on `port` (0: no origin is needed).
EngineConfiguration TestConfiguration(const ScratchStore& store, std::uint16_t port = 0);

HighWater Floor(std::uint32_t sequence);
// Expires an hour from now (or an hour ago).
UpdateAuthorization Authorization(bool expired = false);

std::vector<std::uint8_t> ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes);
bool Exists(const std::wstring& path);

// Holds a file open without sharing deletion, as a scanner might: deleting
// or replacing it then fails.
class HeldOpen {
 public:
  explicit HeldOpen(const std::wstring& path);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const;
  void Release();

 private:
  void* handle_;
};

}  // namespace zolmen::windows_updater::engine::testing
