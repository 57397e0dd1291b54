/*
 * Keeps each persisted key as one file, named by a hash of its case-folded name, in a per-user
 * directory. Writes go through serialise, then a fresh temporary file beside the target, then a
 * rename into place. Reads go through read_file and then parse, which checks the trailing SHA-256
 * over the content before trusting any field. load_key also compares the folded stored name with
 * the requested one. Opens, renames and deletes retry briefly on the errors is_transient accepts.
 */
#include "key_store.h"

#include <ncrypt.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <new>

#include "cng.h"
#include "unique_file.h"

namespace zolmen::ncrypt_standin {
namespace {

constexpr char kMagic[8] = {'Z', 'S', 'K', 'E', 'Y', '0', '0', '1'};
// Size of a SHA-256 digest, used both for the file name and for the checksum at the end of each
// file.
constexpr std::size_t kDigestSize = 32;
// Cap on a key file in bytes: serialise refuses to build a larger file and read_file refuses to
// read one, so a corrupt size cannot drive a huge allocation.
constexpr std::size_t kMaxFileSize = 64 * 1024;
// Another process may be renaming or deleting the same file at this moment;
// Windows then answers with a sharing or access error for a short while.
constexpr int kTransientRetries = 20;
// With 20 retries each loop makes at most 21 attempts and sleeps 20 times, about 300 ms in all
// before giving up.
constexpr DWORD kRetryDelayMs = 15;

bool is_transient(DWORD error) noexcept {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Owns the string that SHGetKnownFolderPath allocates, so key_directory frees it on every return
// path; copying is deleted so it is never freed twice.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  [[nodiscard]] PWSTR* out() noexcept { return &text_; }
  [[nodiscard]] const wchar_t* get() const noexcept { return text_; }

 private:
  PWSTR text_ = nullptr;
};

// Builds the key directory under the user's local application data and creates it when absent. A
// directory that already exists is accepted; any other creation failure gives NTE_FAIL. It runs
// again on every key_path call.
SECURITY_STATUS key_directory(std::wstring& out) {
  CoTaskString base;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, base.out())) || base.get() == nullptr) {
    return NTE_FAIL;
  }
  out = base.get();
  out += L"\\ZolmenStandinKeys";
  if (!CreateDirectoryW(out.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return NTE_FAIL;
  }
  return ERROR_SUCCESS;
}

// Writes two lower-case hex digits per byte, high nibble first: 0xA7 becomes "a7", so a 32-byte
// digest yields a 64-character file name.
void append_hex(std::wstring& out, const std::uint8_t* data, std::size_t size) {
  static const wchar_t digits[] = L"0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
}

// Key names compare without regard to case, as the platform's provider does;
// the file name is the SHA-256 of the lower-cased name, which also keeps any
// name of up to 512 characters inside the file-name limit.
SECURITY_STATUS folded_name(const std::wstring& name, std::wstring& folded) {
  if (name.empty() || name.size() > kMaxKeyNameLength) return NTE_INVALID_PARAMETER;
  // The output buffer is sized to the input length and trimmed to the count LCMapStringEx returns;
  // a zero return is reported as an invalid name.
  folded.assign(name.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, name.c_str(), static_cast<int>(name.size()),
                              &folded[0], static_cast<int>(folded.size()), nullptr, nullptr, 0);
  if (n <= 0) return NTE_INVALID_PARAMETER;
  folded.resize(static_cast<std::size_t>(n));
  return ERROR_SUCCESS;
}

SECURITY_STATUS key_path(const std::wstring& name, std::wstring& path) {
  std::wstring folded;
  if (const SECURITY_STATUS s = folded_name(name, folded); s != ERROR_SUCCESS) return s;
  std::uint8_t digest[kDigestSize];
  // The hash covers the folded UTF-16 code units as raw bytes, two per character, so "AB" and "ab"
  // both hash the same four bytes and map to one file.
  if (!sha256(reinterpret_cast<const std::uint8_t*>(folded.data()), folded.size() * sizeof(wchar_t), digest)) {
    return NTE_FAIL;
  }
  if (const SECURITY_STATUS s = key_directory(path); s != ERROR_SUCCESS) return s;
  path += L'\\';
  append_hex(path, digest, sizeof(digest));
  path += L".key";
  return ERROR_SUCCESS;
}

// Little-endian whatever the host order: 0x00000102 is written as 02 01 00 00, and get_u32 reads
// it back the same way.
void put_u32(std::uint8_t* at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) noexcept {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Layout: magic, export policy, key usage, name size in bytes, name (UTF-16LE),
// blob size, blob, SHA-256 of everything before it.
SECURITY_STATUS serialise(const StoredKey& key, SecureBytes& out) {
  const std::size_t name_bytes = key.name.size() * sizeof(wchar_t);
  // For a three-character name and a blob of B bytes: 8 + 12 + 6 + 4 + B + 32 = 62 + B bytes.
  const std::size_t total = sizeof(kMagic) + 4 + 4 + 4 + name_bytes + 4 + key.private_blob.size() + kDigestSize;
  if (total > kMaxFileSize) return NTE_INVALID_PARAMETER;
  // The buffer is sized exactly, so the writes below fill it up to the digest slot at the end.
  out.assign_zeros(total);
  std::uint8_t* at = out.data();
  std::memcpy(at, kMagic, sizeof(kMagic));
  at += sizeof(kMagic);
  put_u32(at, key.export_policy);
  put_u32(at + 4, key.key_usage);
  put_u32(at + 8, static_cast<std::uint32_t>(name_bytes));
  at += 12;
  std::memcpy(at, key.name.data(), name_bytes);
  at += name_bytes;
  put_u32(at, static_cast<std::uint32_t>(key.private_blob.size()));
  at += 4;
  std::memcpy(at, key.private_blob.data(), key.private_blob.size());
  at += key.private_blob.size();
  // The digest fills the last 32 bytes and covers every byte before it, magic included.
  if (!sha256(out.data(), total - kDigestSize, at)) return NTE_FAIL;
  return ERROR_SUCCESS;
}

SECURITY_STATUS parse(const SecureBytes& file, StoredKey& key) {
  // Smallest well-formed size: magic, three header words, the blob-size word and the digest, with
  // an empty name and blob.
  const std::size_t fixed = sizeof(kMagic) + 12 + 4 + kDigestSize;
  if (file.size() < fixed || std::memcmp(file.data(), kMagic, sizeof(kMagic)) != 0) return NTE_BAD_DATA;
  std::uint8_t digest[kDigestSize];
  // The checksum is verified before any length field is trusted, so a damaged file fails as
  // NTE_BAD_DATA instead of being read at wrong offsets.
  if (!sha256(file.data(), file.size() - kDigestSize, digest)) return NTE_FAIL;
  if (std::memcmp(digest, file.data() + file.size() - kDigestSize, kDigestSize) != 0) return NTE_BAD_DATA;
  const std::uint8_t* at = file.data() + sizeof(kMagic);
  key.export_policy = get_u32(at);
  key.key_usage = get_u32(at + 4);
  const std::size_t name_bytes = get_u32(at + 8);
  at += 12;
  // The name length must be non-zero, whole UTF-16 units, within the key-name limit and inside the
  // file, so the blob-size word read next stays in bounds.
  if (name_bytes == 0 || name_bytes % sizeof(wchar_t) != 0 || name_bytes > kMaxKeyNameLength * sizeof(wchar_t) ||
      fixed + name_bytes > file.size()) {
    return NTE_BAD_DATA;
  }
  key.name.assign(name_bytes / sizeof(wchar_t), L'\0');
  std::memcpy(&key.name[0], at, name_bytes);
  at += name_bytes;
  const std::size_t blob_size = get_u32(at);
  at += 4;
  // The sizes must add up exactly; any extra or missing byte makes the file invalid.
  if (fixed + name_bytes + blob_size != file.size()) return NTE_BAD_DATA;
  key.private_blob = SecureBytes(at, blob_size);
  return ERROR_SUCCESS;
}

// Retries only on is_transient errors. On failure, error holds the last GetLastError value, so
// read_file can tell a missing file from other failures.
HANDLE open_for_reading(const std::wstring& path, DWORD& error) noexcept {
  for (int attempt = 0;; ++attempt) {
    // Share everything: a concurrent rename or delete must not be blocked by
    // a reader that is about to close anyway.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    error = GetLastError();
    if (!is_transient(error) || attempt >= kTransientRetries) return INVALID_HANDLE_VALUE;
    Sleep(kRetryDelayMs);
  }
}

SECURITY_STATUS read_file(const std::wstring& path, SecureBytes& content) {
  DWORD error = 0;
  UniqueFile file(open_for_reading(path, error));
  if (!file.valid()) {
    // A missing file or directory is the ordinary "no such key" answer; any other open failure is
    // a generic failure.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NTE_BAD_KEYSET;
    return NTE_FAIL;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return NTE_FAIL;
  // Empty and oversize files are rejected before any allocation.
  if (size.QuadPart <= 0 || size.QuadPart > static_cast<LONGLONG>(kMaxFileSize)) return NTE_BAD_DATA;
  content.assign_zeros(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr) ||
      read != content.size()) {
    return NTE_FAIL;
  }
  return ERROR_SUCCESS;
}

// Eight random bytes, written as 16 hex digits after the target name, give each writer its own
// temporary file in the same directory, so the later rename stays on one volume.
SECURITY_STATUS temp_path_beside(const std::wstring& path, std::wstring& temp) {
  std::uint8_t suffix[8];
  if (!random_bytes(suffix, sizeof(suffix))) return NTE_FAIL;
  temp = path;
  temp += L'.';
  append_hex(temp, suffix, sizeof(suffix));
  temp += L".tmp";
  return ERROR_SUCCESS;
}

SECURITY_STATUS write_new_file(const std::wstring& path, const SecureBytes& content) noexcept {
  // CREATE_NEW fails if the temporary name exists. The data is flushed and the handle closed
  // before the rename, so the renamed file is complete.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return NTE_FAIL;
  DWORD written = 0;
  const bool ok = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size() && FlushFileBuffers(file.get());
  if (!file.close() || !ok) return NTE_FAIL;
  return ERROR_SUCCESS;
}

SECURITY_STATUS move_into_place(const std::wstring& from, const std::wstring& to, bool overwrite) noexcept {
  // Without overwrite, MoveFileExW refuses an existing target, so of two creators racing on one
  // name only the first rename wins and the other gets NTE_EXISTS.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return NTE_EXISTS;
    if (!is_transient(error) || attempt >= kTransientRetries) return NTE_FAIL;
    Sleep(kRetryDelayMs);
  }
}

}  // namespace

SECURITY_STATUS load_key(const std::wstring& name, StoredKey& key) noexcept {
  try {
    std::wstring path;
    if (const SECURITY_STATUS s = key_path(name, path); s != ERROR_SUCCESS) return s;
    SecureBytes content;
    if (const SECURITY_STATUS s = read_file(path, content); s != ERROR_SUCCESS) return s;
    StoredKey loaded;
    if (const SECURITY_STATUS s = parse(content, loaded); s != ERROR_SUCCESS) return s;
    // Two names share a file only if they fold to the same text; anything
    // else is a file that does not belong here.
    std::wstring wanted;
    std::wstring found;
    // Both names are folded again because the file was found only by hash; a stored name that
    // folds differently means the file is not this key's.
    if (folded_name(name, wanted) != ERROR_SUCCESS || folded_name(loaded.name, found) != ERROR_SUCCESS ||
        wanted != found) {
      return NTE_BAD_DATA;
    }
    key = std::move(loaded);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_FAIL;
  }
}

SECURITY_STATUS key_exists(const std::wstring& name) noexcept {
  try {
    std::wstring path;
    if (const SECURITY_STATUS s = key_path(name, path); s != ERROR_SUCCESS) return s;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Only existence is checked here; the file's content is neither read nor validated.
    if (attributes != INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NTE_BAD_KEYSET;
    return NTE_FAIL;
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_FAIL;
  }
}

SECURITY_STATUS store_key(const StoredKey& key, bool overwrite) noexcept {
  try {
    std::wstring path;
    if (const SECURITY_STATUS s = key_path(key.name, path); s != ERROR_SUCCESS) return s;
    SecureBytes content;
    if (const SECURITY_STATUS s = serialise(key, content); s != ERROR_SUCCESS) return s;
    std::wstring temp;
    if (const SECURITY_STATUS s = temp_path_beside(path, temp); s != ERROR_SUCCESS) return s;
    SECURITY_STATUS status = write_new_file(temp, content);
    if (status == ERROR_SUCCESS) status = move_into_place(temp, path, overwrite);
    // On any failure, including a lost rename race, a delete of the temporary file is attempted so
    // a failed store does not leave it behind.
    if (status != ERROR_SUCCESS) DeleteFileW(temp.c_str());
    return status;
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_FAIL;
  }
}

SECURITY_STATUS delete_key(const std::wstring& name) noexcept {
  try {
    std::wstring path;
    if (const SECURITY_STATUS s = key_path(name, path); s != ERROR_SUCCESS) return s;
    for (int attempt = 0;; ++attempt) {
      if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
      const DWORD error = GetLastError();
      // A key with no file gives NTE_BAD_KEYSET, which NCryptDeleteKey returns to its caller
      // unchanged.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NTE_BAD_KEYSET;
      if (!is_transient(error) || attempt >= kTransientRetries) return NTE_FAIL;
      Sleep(kRetryDelayMs);
    }
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_FAIL;
  }
}

}  // namespace zolmen::ncrypt_standin
