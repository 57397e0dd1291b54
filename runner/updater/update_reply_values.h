#pragma once
// The success values and error codes the update channel sends. Every
// top-level map carries "schema_version" 1; texts that cannot be converted
// to UTF-8 are sent as null; unsigned 32-bit numbers widen to int64 without
// sign extension.
#include <flutter/encodable_value.h>

#include <cstdint>

#include "update_records.h"
#include "update_service.h"

namespace zolmen::windows_updater {

[[nodiscard]] flutter::EncodableValue CapabilityValue(const ServiceFlags& flags);
[[nodiscard]] flutter::EncodableValue PublicCapabilityValue(const ServiceFlags& flags);
[[nodiscard]] flutter::EncodableValue TicketValue(const UpdateText& ticket);
[[nodiscard]] flutter::EncodableValue InstallerValue();
[[nodiscard]] flutter::EncodableValue ManifestResponseValue(const ManifestResponse& response);
[[nodiscard]] flutter::EncodableValue HighWaterValue(const HighWater& high_water);
[[nodiscard]] flutter::EncodableValue DurableStateValue(const DurableState& state);
[[nodiscard]] flutter::EncodableValue VerificationValue(const VerifiedMsix& verified);

// The error code of a failed Result: "unavailable" for 1 through
// "installer" for 15, "platform" for anything else.
[[nodiscard]] const char* ErrorCodeFor(Result result) noexcept;

}  // namespace zolmen::windows_updater
