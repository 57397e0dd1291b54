#pragma once
// What an update engine is built with. Compiled into a release build; tests
// compose their own (a loopback origin, a private folder, short waits).
#include <cstdint>
#include <optional>
#include <string>

#include "updater/update_records.h"
#include "updater/engine/https_client.h"

namespace zolmen::windows_updater::engine {

struct EngineConfiguration {
  // The release origin's host: the manifest and every package come from
  // https://<host>/... with no port in any URL.
  std::wstring origin_host;
  // Where to connect; 443 for every real origin.
  std::uint16_t connection_port = 443;
  // SHA-256 of the origin certificate's SubjectPublicKeyInfo, when pinned.
  std::optional<Sha256Digest> origin_key_pin;
  // The publisher every package must name.
  UpdateText expected_publisher;
  // The engine's private folder; empty: under the user's local application
  // data.
  std::wstring store_directory;
  WaitLimits waits;
  // While a package downloads: a read waits at most download_waits'
  // receive limit, so a raised cancellation flag is seen within it even when
  // the origin stalls; a stalled download then resumes where it stopped,
  // until no byte has arrived for download_stall_ms.
  WaitLimits download_waits{10000, 10000, 10000, 1000};
  std::uint32_t download_stall_ms = 30000;
  // Longest wait for the store's mutex.
  std::uint32_t store_lock_ms = 10000;
};

}  // namespace zolmen::windows_updater::engine
