/*
 * Gathers and checks what the running installation is. ReadInstallIdentity collects the executable
 * path, its name, the package full name, the model ID and the file version; IdentityMatchesPins
 * tests them against the pins. The probes then check the readiness folder, read pinned files
 * through handles whose final path, link count and streams are checked, test elevation, and hash
 * and load sqlite3.dll. Package, stream and token queries go through InstallSystem's function
 * members, and every probe returns false or nothing on any failing step.
 */
#include "install_probes.h"

#include <wchar.h>

#include <cstring>

#include <memory>
#include <new>

#include "install_paths.h"
#include "sha256.h"

namespace zolmen::readiness {
namespace {

constexpr DWORD kPathBufferUnits = 32768;
// Input above this length is refused before GetFullPathNameW is asked, which keeps results within
// the 32768-unit buffer cap.
constexpr std::size_t kMaxFullPathInput = 32000;
constexpr UINT32 kMinNameUnits = 2;
constexpr UINT32 kMaxNameUnits = 512;
constexpr DWORD kMaxVersionInfoSize = 4194304;
constexpr UINT kMinFixedInfoSize = 52;
constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t kMaxReadSize = 0xFFFFFFFFull;
constexpr wchar_t kDefaultStreamName[] = L"::$DATA";
constexpr wchar_t kModuleName[] = L"sqlite3.dll";
constexpr char kOpenExport[] = "sqlite3_open_v2";
constexpr char kVersionExport[] = "sqlite3_libversion";

// The path of a module (null: this executable) into a zeroed buffer of
// 32768 units; a cut-off path fails.
std::optional<std::wstring> ModulePath(HMODULE module) {
  std::wstring buffer(kPathBufferUnits, L'\0');
  const DWORD length = ::GetModuleFileNameW(module, buffer.data(), kPathBufferUnits);
  // On truncation GetModuleFileNameW returns the full buffer size, so a length of 32768 means a
  // cut-off path; zero means failure.
  if (length == 0 || length >= kPathBufferUnits) return std::nullopt;
  buffer.resize(length);
  return buffer;
}

// The two-call form of the package identity functions: the first call
// names the size, the second fills the buffer.
std::optional<std::string> ReadPackageText(LONG (*read)(UINT32*, PWSTR) noexcept) {
  UINT32 length = 0;
  // The sizing call must report ERROR_INSUFFICIENT_BUFFER; success, or any other code such as one
  // for a process without a package, fails. The length counts the terminator, so 2 is one
  // character.
  if (read(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER || length < kMinNameUnits || length > kMaxNameUnits) {
    return std::nullopt;
  }
  std::wstring buffer(length, L'\0');
  if (read(&length, buffer.data()) != ERROR_SUCCESS || length < kMinNameUnits || length > buffer.size()) {
    return std::nullopt;
  }
  // This drops the terminator counted in length. A name with any non-ASCII unit is then refused,
  // so pin comparisons are byte comparisons.
  buffer.resize(length - 1);
  return AsciiNarrow(buffer);
}

std::optional<std::string> ReadFileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size < 1 || size > kMaxVersionInfoSize) return std::nullopt;
  std::vector<std::uint8_t> block(size, 0);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  void* value = nullptr;
  UINT value_size = 0;
  // A value of at least 52 bytes, the size of VS_FIXEDFILEINFO, keeps the memcpy below within the
  // returned data.
  if (!::VerQueryValueW(block.data(), L"\\", &value, &value_size) || value == nullptr ||
      value_size < kMinFixedInfoSize) {
    return std::nullopt;
  }
  VS_FIXEDFILEINFO info{};
  std::memcpy(&info, value, sizeof(info));
  if (info.dwSignature != kFixedInfoSignature) return std::nullopt;
  return std::to_string(HIWORD(info.dwFileVersionMS)) + "." + std::to_string(LOWORD(info.dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info.dwFileVersionLS)) + "." + std::to_string(LOWORD(info.dwFileVersionLS));
}

// Both calls of the "ask for the size, then fill" path functions: the size
// (terminator included) must be 1 to 32768, the filled length below it.
template <typename Fill>
std::optional<std::wstring> TwoCallPath(Fill fill) {
  // The sizing call returns the needed units including the terminator.
  const DWORD required = fill(nullptr, 0);
  if (required < 1 || required > kPathBufferUnits) return std::nullopt;
  std::wstring buffer(required, L'\0');
  const DWORD length = fill(buffer.data(), required);
  // A filled length at or above the size means the path grew between the calls, so it fails rather
  // than retrying.
  if (length == 0 || length >= required) return std::nullopt;
  buffer.resize(length);
  return buffer;
}

bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

// Fields are moved in only after every read succeeds, so no partly filled identity is returned.
std::optional<InstallIdentity> ReadInstallIdentity(const InstallSystem& system) {
  InstallIdentity identity;
  std::optional<std::wstring> path = ModulePath(nullptr);
  if (!path) return std::nullopt;
  std::optional<std::wstring> name = FileNameOf(*path);
  if (!name) return std::nullopt;
  std::optional<std::string> narrow_name = AsciiNarrow(*name);
  if (!narrow_name) return std::nullopt;
  // A process without package identity stops here.
  std::optional<std::string> package = ReadPackageText(system.current_package_full_name);
  if (!package) return std::nullopt;
  std::optional<std::string> model_id = ReadPackageText(system.current_application_user_model_id);
  if (!model_id) return std::nullopt;
  std::optional<std::string> version = ReadFileVersion(*path);
  if (!version) return std::nullopt;
  identity.executable_path = std::move(*path);
  identity.executable_name = std::move(*narrow_name);
  identity.package_full_name = std::move(*package);
  identity.application_user_model_id = std::move(*model_id);
  identity.file_version = std::move(*version);
  return identity;
}

bool IdentityMatchesPins(const InstallIdentity& identity, const ReadinessPinSet& pins) {
  const std::optional<std::wstring> full = FullPathOf(identity.executable_path);
  // The executable path must resolve through GetFullPathNameW and compare equal after
  // normalization before the field rules are applied.
  return full && SamePath(identity.executable_path, *full) && IdentityFieldsMatchPins(identity, pins);
}

std::optional<std::wstring> FullPathOf(const std::wstring& path) {
  if (path.empty() || path.size() > kMaxFullPathInput) return std::nullopt;
  return TwoCallPath(
      [&path](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

std::optional<std::wstring> FinalPathOf(HANDLE handle) {
  return TwoCallPath([handle](wchar_t* buffer, DWORD size) {
    // This flag pair typically yields a "\\?\"-prefixed drive path, which is why SamePath strips
    // prefixes before comparing.
    return ::GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

bool SamePath(const std::wstring& first, const std::wstring& second) {
  const std::optional<std::wstring> a = FullPathOf(StripExtendedPrefix(first));
  const std::optional<std::wstring> b = FullPathOf(StripExtendedPrefix(second));
  // Both sides are stripped, made full and compared without case, so "\\?\C:\A\x" equals "c:\a\x".
  return a && b && ::_wcsicmp(a->c_str(), b->c_str()) == 0;
}

bool HasOnlyDefaultDataStream(const std::wstring& path, const InstallSystem& system) {
  WIN32_FIND_STREAM_DATA stream{};
  unique_find find(system.find_first_stream(path.c_str(), FindStreamInfoStandard, &stream, 0));
  // The first stream must be the unnamed default one. A second named stream makes the
  // FindNextStream call succeed, which fails the check, and only a clean ERROR_HANDLE_EOF passes.
  if (!find || ::wcscmp(stream.cStreamName, kDefaultStreamName) != 0) return false;
  return !system.find_next_stream(find.get(), &stream) && ::GetLastError() == ERROR_HANDLE_EOF;
}

bool ListsExactlyReadinessFiles(const std::wstring& folder) {
  const wchar_t* const expected[] = {kReceiptFileName, kSignatureFileName, kKeyringFileName};
  // Each expected name may be seen once; any unknown entry fails at once.
  bool seen[3] = {false, false, false};
  WIN32_FIND_DATAW entry{};
  unique_find find(::FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry));
  if (!find) return false;
  do {
    // A continue inside do-while still runs FindNextFileW in the loop condition, so the dot
    // entries are skipped, not repeated.
    if (::wcscmp(entry.cFileName, L".") == 0 || ::wcscmp(entry.cFileName, L"..") == 0) continue;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    bool known = false;
    for (std::size_t i = 0; i < 3; ++i) {
      if (::wcscmp(entry.cFileName, expected[i]) != 0) continue;
      if (seen[i]) return false;
      seen[i] = known = true;
    }
    if (!known) return false;
  } while (::FindNextFileW(find.get(), &entry));
  // A listing that stops for any reason but its end fails. An empty folder leaves all flags false
  // and fails at the return.
  if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
  return seen[0] && seen[1] && seen[2];
}

std::wstring ReadinessFolderOf(const std::wstring& install_folder) {
  // "C:\App" gives "C:\App\readiness\windows-matrix-v2".
  return JoinPath(JoinPath(install_folder, L"readiness"), L"windows-matrix-v2");
}

bool ProbeReadinessFolder(const std::wstring& folder) {
  {
    // Backup semantics allows a handle on a directory. Opening the reparse point itself means a
    // junction is examined, and rejected below, instead of followed. The inner scope closes the
    // handle before the listing.
    unique_file handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return false;
    const std::optional<std::wstring> final_path = FinalPathOf(handle.get());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info) || !final_path) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !SamePath(folder, *final_path)) {
      return false;
    }
  }
  return ListsExactlyReadinessFiles(folder);
}

std::optional<PinnedFile> ReadPinnedFile(const std::wstring& path, std::uint64_t max_size, std::uint64_t exact_size,
                                         const InstallSystem& system) {
  PinnedFile file;
  // Sharing read only keeps other openers from writing or deleting while the handle lives in
  // PinnedFile. Opening the reparse point means a link is inspected as itself.
  file.handle.reset(::CreateFileW(path.c_str(), GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.handle) return std::nullopt;
  const std::optional<std::wstring> final_path = FinalPathOf(file.handle.get());
  BY_HANDLE_FILE_INFORMATION info{};
  // The file must be plain, have exactly one hard link, resolve to the requested path and carry no
  // extra stream.
  if (!::GetFileInformationByHandle(file.handle.get(), &info) || !IsPlainFile(info) || info.nNumberOfLinks != 1 ||
      !final_path || !SamePath(path, *final_path) || !HasOnlyDefaultDataStream(path, system)) {
    return std::nullopt;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // An empty file fails. An exact_size of 0 allows any size up to max_size, and the 32-bit cap
  // makes the DWORD cast below exact.
  if (size < 1 || size > max_size || size > kMaxReadSize || (exact_size != 0 && size != exact_size)) {
    return std::nullopt;
  }
  // An allocation failure becomes an absent result instead of an exception.
  try {
    file.content.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  DWORD read = 0;
  // One ReadFile must return every byte; a short read fails.
  if (!::ReadFile(file.handle.get(), file.content.data(), static_cast<DWORD>(size), &read, nullptr) || read != size) {
    return std::nullopt;
  }
  return file;
}

bool ProcessIsNotElevated(const InstallSystem& system) noexcept {
  unique_kernel_handle token;
  // A token that cannot be opened counts as not proven unelevated.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD returned = 0;
  // The query must succeed and fill exactly the size of TOKEN_ELEVATION before the flag is
  // trusted.
  return system.token_information(token.get(), TokenElevation, &elevation, sizeof(elevation), &returned) &&
         returned == sizeof(elevation) && elevation.TokenIsElevated == 0;
}

bool ProbeSqlcipherModule(const InstallIdentity& identity, const ReadinessPinSet& pins, const InstallSystem& system) {
  const std::optional<std::wstring> folder = InstallFolderOf(identity.executable_path);
  if (!folder) return false;
  const std::wstring library_path = JoinPath(*folder, kModuleName);
  // Held open across the load, so the file that was hashed is the one mapped.
  const std::optional<PinnedFile> file = ReadPinnedFile(library_path, kMaxModuleSize, 0, system);
  if (!file) return false;
  const std::string digest = Sha256Hex(file->content);
  // The digest must equal both pins, and an empty digest fails outright.
  if (digest.empty() || digest != pins.sqlcipher_dll_sha256 || digest != pins.sqlcipher_module_sha256) return false;

  unique_module module(
      ::LoadLibraryExW(library_path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return false;
  const std::optional<std::wstring> module_path = ModulePath(module.get());
  // The loaded module must report the same path that was hashed, and both exports must resolve.
  return module_path && SamePath(library_path, *module_path) &&
         ::GetProcAddress(module.get(), kOpenExport) != nullptr &&
         ::GetProcAddress(module.get(), kVersionExport) != nullptr;
}

}  // namespace zolmen::readiness
