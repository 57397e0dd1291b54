/*
 * Checks a package file on disk against a recorded size and SHA-256. The file is opened without
 * following reparse points, and directories and reparse points are refused. The reported size is
 * compared first, and only then is the whole content hashed in one-megabyte reads and compared as
 * lower-case hex text.
 */
#include "updater/engine/candidate_file.h"

#include <windows.h>
#include <zolmen/lower_hex.h>
#include <zolmen/unique_handle.h>

#include <new>
#include <vector>

#include "sha256.h"

namespace zolmen::windows_updater::engine {

UpdateText DigestText(const std::uint8_t* digest) {
  const std::string hex = LowerHex(digest, readiness::kSha256Size);
  return UpdateText(hex.begin(), hex.end());
}

bool FileMatches(const std::wstring& path, std::uint64_t size, const UpdateText& sha256) noexcept {
  try {
    unique_file file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return false;
    }
    // The size is joined from its two 32-bit halves; a mismatch returns before any byte is hashed.
    const std::uint64_t actual =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (actual != size) return false;
    readiness::Sha256Stream hash;
    std::vector<std::uint8_t> buffer(1024 * 1024);
    std::uint64_t read_total = 0;
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return false;
      if (read == 0) break;
      hash.Update(buffer.data(), read);
      read_total += read;
    }
    std::uint8_t digest[readiness::kSha256Size];
    // The bytes actually read must also total `size`, and the digest is compared in the same text
    // form that DigestText gives the records.
    return read_total == size && hash.Finish(digest) && DigestText(digest) == sha256;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace zolmen::windows_updater::engine
