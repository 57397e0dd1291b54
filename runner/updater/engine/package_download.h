#pragma once
// Downloads one package from the release origin into an open file while
// hashing it: never more bytes than the release announces, every read
// bounded, a raised stop flag seen between reads and after every stalled
// read, and a stalled transfer resumed where it stopped until no byte has
// come for the stall limit.
#include <windows.h>
#include <zolmen/secret_text.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "updater/engine/https_client.h"
#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

struct PackageTransfer {
  OriginEndpoint origin;
  WaitLimits waits;
  std::uint32_t stall_ms = 30000;
  std::wstring path;                        // on the origin
  const SecretWideText* headers = nullptr;  // the authorization header
  std::uint64_t size = 0;                   // exactly what must arrive
  const std::atomic<bool>* cancelled = nullptr;
  const std::atomic<bool>* stopped = nullptr;  // a second stop signal
};

// Writes the body to `file` (positioned at its start) and the SHA-256 of
// what arrived to `digest` (32 bytes). 0 when exactly `size` bytes arrived;
// 7 when a stop flag turned true; 10 ("hash_mismatch") for more bytes than
// `size`, a length the origin announces otherwise, or a resumed answer that
// does not continue where the transfer stopped; 9 when the file cannot be
// written; the origin's and the client's codes otherwise.
[[nodiscard]] Result DownloadPackage(const PackageTransfer& transfer, HANDLE file, std::uint8_t* digest) noexcept;

}  // namespace zolmen::windows_updater::engine
