#pragma once
// Whether a package file on disk is still exactly the one that was checked:
// its size and its SHA-256.
#include <cstdint>
#include <string>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

// True when the plain file at `path` has `size` bytes whose SHA-256 is
// `sha256` (64 lower-case hex characters).
[[nodiscard]] bool FileMatches(const std::wstring& path, std::uint64_t size, const UpdateText& sha256) noexcept;

// The digest as the records write it.
[[nodiscard]] UpdateText DigestText(const std::uint8_t* digest);

}  // namespace zolmen::windows_updater::engine
