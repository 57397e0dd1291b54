#include "files/whole_file.h"

#include <windows.h>
#include <zolmen/lower_hex.h>
#include <zolmen/unique_handle.h>

#include <new>
#include <utility>

#include "system_random.h"

namespace zolmen::files {
namespace {

constexpr std::size_t kTemporaryNameBytes = 16;
constexpr std::wstring_view kTemporarySuffix = L".tmp";

bool IsReparsePoint(DWORD attributes) noexcept { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool IsPlainFile(DWORD attributes) noexcept {
  return attributes != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A target that exists must be a plain file; one whose attributes cannot be
// read for another reason than its absence is not replaced.
bool MayReplace(const std::wstring& target) noexcept {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  return IsPlainFile(attributes);
}

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < 0x10000000u ? size - done : 0x10000000u;
    DWORD written = 0;
    if (!::WriteFile(file, data + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool ReadAll(HANDLE file, std::uint8_t* data, std::size_t size) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < 0x10000000u ? size - done : 0x10000000u;
    DWORD read = 0;
    if (!::ReadFile(file, data + done, static_cast<DWORD>(chunk), &read, nullptr) || read == 0) return false;
    done += read;
  }
  return true;
}

// Writes everything into the new temporary file, flushes and closes it; the
// file is closed on every path, so a failed one can be deleted.
bool FinishTemporary(unique_file file, const std::uint8_t* data, std::size_t size) noexcept {
  if (!WriteAll(file.get(), data, size)) return false;
  if (!::FlushFileBuffers(file.get())) return false;
  return ::CloseHandle(file.release()) != FALSE;
}

// "<stem>.<32 lower-case hex digits>.tmp" and nothing else.
bool IsTemporaryName(std::wstring_view name, std::wstring_view stem) noexcept {
  const std::size_t digits = 2 * kTemporaryNameBytes;
  if (name.size() != stem.size() + 1 + digits + kTemporarySuffix.size()) return false;
  if (name.substr(0, stem.size()) != stem || name[stem.size()] != L'.') return false;
  if (!IsLowerHexText(name.substr(stem.size() + 1, digits), digits)) return false;
  return name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

}  // namespace

bool ReplaceWholeFile(const std::wstring& directory, std::wstring_view stem, const std::wstring& target,
                      const std::uint8_t* data, std::size_t size) noexcept {
  if (data == nullptr && size != 0) return false;
  std::uint8_t name_bytes[kTemporaryNameBytes];
  if (!DrawSystemRandom(name_bytes, sizeof name_bytes)) return false;
  std::wstring temporary;
  try {
    const std::string hex = LowerHex(name_bytes, sizeof name_bytes);
    temporary.reserve(directory.size() + stem.size() + hex.size() + 8);
    temporary.append(directory).append(L"\\").append(stem).append(L".");
    temporary.append(hex.begin(), hex.end()).append(kTemporarySuffix);
  } catch (const std::bad_alloc&) {
    return false;
  }

  if (!MayReplace(target)) return false;

  // A move over the old file either happens whole or not at all, so the
  // target is never missing: no step here removes it first. (A
  // replace-with-backup call can remove the target and then fail to move
  // the new file in.)
  unique_file file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!file) return false;
  const bool stored =
      FinishTemporary(std::move(file), data, size) &&
      ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE &&
      IsPlainFile(::GetFileAttributesW(target.c_str()));
  if (!stored) ::DeleteFileW(temporary.c_str());
  return stored;
}

void RemoveLeftOverTemporaries(const std::wstring& directory, std::wstring_view stem) noexcept {
  std::wstring pattern;
  try {
    pattern.append(directory).append(L"\\").append(stem).append(L".*").append(kTemporarySuffix);
  } catch (const std::bad_alloc&) {
    return;
  }
  WIN32_FIND_DATAW found{};
  unique_find search(::FindFirstFileW(pattern.c_str(), &found));
  if (!search) return;
  do {
    // The pattern also matches longer names; only our own exact form goes,
    // and never a folder or a link.
    if (!IsTemporaryName(found.cFileName, stem) || !IsPlainFile(found.dwFileAttributes)) continue;
    try {
      const std::wstring path = directory + L"\\" + found.cFileName;
      ::DeleteFileW(path.c_str());
    } catch (const std::bad_alloc&) {
      return;
    }
  } while (::FindNextFileW(search.get(), &found));
}

bool RemoveFile(const std::wstring& path) noexcept {
  return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

ReadStatus ReadWholeFile(const std::wstring& path, std::size_t max_size, SecureBytes& out) noexcept {
  Wipe(out);
  out.clear();
  unique_file file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ReadStatus::absent : ReadStatus::refused;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information) || !IsPlainFile(information.dwFileAttributes)) {
    return ReadStatus::refused;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size == 0 || size > max_size) return ReadStatus::refused;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ReadStatus::unavailable;
  }
  if (ReadAll(file.get(), out.data(), out.size())) return ReadStatus::read;
  Wipe(out);
  out.clear();
  return ReadStatus::refused;
}

}  // namespace zolmen::files
