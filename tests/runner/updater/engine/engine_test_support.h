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

// A started update_store_worker.exe (beside the test program) with the given
// arguments; terminated if a test leaves it running. A start that fails is
// tried again twice: a start can fail for a moment on a loaded machine.
class WorkerProcess {
 public:
  explicit WorkerProcess(const std::wstring& arguments);
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  unsigned long start_error() const { return start_error_; }
  // The exit code, or 0xFFFFFFFF when it did not end in time.
  unsigned long Wait() const;
  void Kill() const;

 private:
  void* process_ = nullptr;
  unsigned long start_error_ = 0;
};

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
