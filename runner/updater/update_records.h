#pragma once
// The records that travel between the update channel, the update service,
// its engine and the public profile. Plain values: each is moved from the
// channel into the job that uses it and from the component's output into
// the completion, never shared between threads.
//
// Text fields hold UTF-16 code units (wchar_t is 16 bits on Windows).
#include <cstdint>
#include <string>
#include <vector>

namespace zolmen::windows_updater {

using UpdateText = std::wstring;

// The outcome of every update operation. 0 is success; the channel maps
// every other code to an error code, anything above the last named one
// reading as "platform".
struct Result {
  std::uint32_t code = 0;

  [[nodiscard]] bool ok() const noexcept { return code == 0; }
};

inline bool operator==(Result a, Result b) noexcept { return a.code == b.code; }
inline bool operator!=(Result a, Result b) noexcept { return a.code != b.code; }

namespace result_code {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kUnavailable = 1;
inline constexpr std::uint32_t kInvalidConfiguration = 2;
inline constexpr std::uint32_t kInvalidResponse = 3;
inline constexpr std::uint32_t kAuthorization = 4;
inline constexpr std::uint32_t kNetwork = 5;
inline constexpr std::uint32_t kTimeout = 6;
inline constexpr std::uint32_t kCancelled = 7;
inline constexpr std::uint32_t kRollback = 8;
inline constexpr std::uint32_t kFilesystem = 9;
inline constexpr std::uint32_t kHashMismatch = 10;
inline constexpr std::uint32_t kPackageIdentity = 11;
inline constexpr std::uint32_t kAuthenticode = 12;
inline constexpr std::uint32_t kTimestamp = 13;
inline constexpr std::uint32_t kWipePending = 14;
inline constexpr std::uint32_t kInstaller = 15;
}  // namespace result_code

// The "release" argument: one release the application chose from the
// manifest. Its "architecture" entry must be "x64" and is not kept.
struct ReleaseRecord {
  UpdateText release_id;
  std::uint32_t sequence = 0;  // 1 to 2147483647
  UpdateText manifest_sha256;
  UpdateText url;
  UpdateText http_etag;
  std::uint64_t size_bytes = 0;  // 1 to 4294967296
  UpdateText package_sha256;
  UpdateText package_identity;
  UpdateText package_full_name;
  UpdateText application_id;
  UpdateText publisher;
  UpdateText package_version;
  UpdateText display_version;
  UpdateText certificate_sha256;
  UpdateText timestamp_certificate_sha256;
};

// The caller's authorization for the private profile.
struct UpdateAuthorization {
  UpdateText binding_handle;
  std::uint32_t generation = 0;  // 1 to 2147483647
  std::uint64_t expires_at = 0;  // whole seconds since 1970-01-01T00:00:00Z
};

// The anti-rollback high water.
struct HighWater {
  UpdateText release_id;
  std::uint32_t sequence = 0;
  UpdateText manifest_sha256;
};

namespace durable_phase {
inline constexpr std::uint32_t kAbsent = 1;
inline constexpr std::uint32_t kPartial = 2;
inline constexpr std::uint32_t kVerified = 3;
inline constexpr std::uint32_t kInstallerRequested = 4;
inline constexpr std::uint32_t kRevoked = 5;
}  // namespace durable_phase

// The durable state of the update cycle.
struct DurableState {
  std::uint32_t phase = durable_phase::kAbsent;
  UpdateText release_id;
  std::uint32_t sequence = 0;
  UpdateText manifest_sha256;
};

// One candidate package the engine has verified.
struct VerifiedMsix {
  UpdateText verification_id;
  UpdateText release_id;
  std::uint32_t sequence = 0;
  UpdateText manifest_sha256;
  std::uint64_t size_bytes = 0;
  UpdateText package_sha256;
  UpdateText package_identity;
  UpdateText package_full_name;
  UpdateText package_version;
  UpdateText publisher;
  UpdateText certificate_sha256;
  UpdateText timestamp_certificate_sha256;
};

// The raw answer to the manifest request; the application reads the
// manifest itself.
struct ManifestResponse {
  std::uint32_t status_code = 0;
  UpdateText content_type;
  UpdateText cache_control;
  std::vector<std::uint8_t> body;
};

// The release statement of the public profile.
struct PublicReleaseRequest {
  ReleaseRecord release;
  UpdateText seed_sha256;
  std::int64_t published_at = 0;  // whole seconds since 1970-01-01T00:00:00Z
  std::int64_t expires_at = 0;
};

}  // namespace zolmen::windows_updater
