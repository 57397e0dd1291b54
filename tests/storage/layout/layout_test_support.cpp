/*
 * Loads the library once by name and resolves its four entry points, turns thrown storage errors
 * into the library's exported codes, and wraps requests to its execute entry point. Random
 * identifiers name stores and temporary folders. RAII types give a test a temporary directory, a
 * store wiped on exit, or a profile folder moved aside and restored. Two checks read a path's
 * access list: whether its protection flag survives, and whether it holds exactly the expected two
 * entries.
 */
#include "layout_test_support.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "storage_error.h"
#include "store_layout.h"

namespace layout_test {
namespace {

// Casting through void* turns the generic procedure pointer into the requested type; a missing
// export comes back null for the caller to check.
template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Each byte becomes two lower-case digits, high nibble first, so 0xA7 gives "a7" and 32 bytes give
// 64 characters.
std::string hex_of(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

}  // namespace

const Sealvault& sealvault() {
  // A function-local static, so loading happens once; the module is never freed, keeping the
  // pointers valid.
  static const Sealvault loaded = [] {
    Sealvault api;
    HMODULE module = ::LoadLibraryW(L"sealvault.dll");
    if (module == nullptr) std::abort();
    api.abi_version = lookup<svlt_abi_version_fn>(module, "svlt_abi_version");
    api.execute = lookup<svlt_execute_fn>(module, "svlt_execute");
    api.buffer_free = lookup<svlt_buffer_free_fn>(module, "svlt_buffer_free");
    api.probe_root_absent = lookup<svlt_probe_root_absent_fn>(module, "svlt_probe_root_absent");
    // Any missing entry point aborts the run instead of leaving a null pointer to be called later.
    if (!api.abi_version || !api.execute || !api.buffer_free || !api.probe_root_absent) std::abort();
    return api;
  }();
  return loaded;
}

// Only StorageError is translated; any other exception escapes to the test, and a normal return
// maps to SVLT_OK.
int code_of(const std::function<void()>& fn) {
  try {
    fn();
    return SVLT_OK;
  } catch (const zolmen::matrix_rust_platform::StorageError& error) {
    return zolmen::matrix_rust_platform::exported_code(error);
  }
}

std::string random_store_id() {
  std::uint8_t bytes[32];
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) std::abort();
  return hex_of(bytes, sizeof(bytes));
}

std::wstring random_suffix() {
  // The first 12 hex digits carry 48 random bits and widen unchanged because they are ASCII.
  const std::string id = random_store_id().substr(0, 12);
  return std::wstring(id.begin(), id.end());
}

std::filesystem::path real_root() { return zolmen::matrix_rust_platform::determine_root(); }

std::int32_t request(std::uint32_t op, const std::string& id, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                     svlt_buffer* out, const std::string& payload) {
  // An empty payload is passed as a null pointer with length zero.
  const auto* payload_bytes = payload.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(payload.data());
  return sealvault().execute(op, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), p1, p2, p3, payload_bytes,
                             payload.size(), out);
}

std::int32_t wipe(const std::string& id) {
  svlt_buffer out{};
  return request(SVLT_OP_WIPE, id, 0, 0, 0, &out);
}

std::vector<std::wstring> list_names(const std::filesystem::path& dir) {
  std::vector<std::wstring> names;
  std::error_code error;
  // The error_code overload turns a missing directory into an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::wstring> snapshot_tree(const std::filesystem::path& dir) {
  std::vector<std::wstring> entries;
  std::error_code error;
  // The loop stops at the first iteration error; files get their size appended after a space,
  // directories only their path.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::wstring line = it->path().wstring();
    std::error_code size_error;
    if (it->is_regular_file(size_error)) line += L" " + std::to_wstring(it->file_size(size_error));
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TempRoot::TempRoot() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD size = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns the needed length when the buffer is too small, so anything above
  // MAX_PATH, like zero, aborts.
  if (size == 0 || size > MAX_PATH) std::abort();
  path_ = (std::filesystem::path(temp) / (L"sealvault-test-" + random_suffix())).lexically_normal();
  std::filesystem::create_directories(path_);
}

TempRoot::~TempRoot() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

// The library wipe runs first, then whatever it leaves is deleted; both outcomes are ignored.
ScopedStore::~ScopedStore() {
  (void)wipe(id_);
  std::error_code error;
  std::filesystem::remove_all(dir(), error);
}

std::filesystem::path ScopedStore::dir() const { return real_root() / std::wstring(id_.begin(), id_.end()); }

MovedAside::MovedAside(std::filesystem::path path) : path_(std::move(path)) {
  aside_ = path_;
  aside_ += L".aside-" + random_suffix();
  std::error_code error;
  // A folder that does not exist is left alone with moved_ false; a failed rename aborts before
  // the test can run.
  if (std::filesystem::exists(path_, error)) {
    std::filesystem::rename(path_, aside_, error);
    moved_ = !error;
    if (error) std::abort();
  }
}

MovedAside::~MovedAside() {
  std::error_code error;
  // Whatever the test created is removed first so the rename back finds the name free.
  std::filesystem::remove_all(path_, error);
  if (moved_) std::filesystem::rename(aside_, path_, error);
}

::testing::AssertionResult has_private_acl(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The DACL pointer points into the returned descriptor, which the Free guard releases on every
  // return below.
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "security not readable";
  }
  struct Free {
    PSECURITY_DESCRIPTOR d;
    ~Free() { ::LocalFree(d); }
  } free_descriptor{descriptor};

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // The list must be protected from inheritance and hold exactly two entries.
  if ((control & SE_DACL_PROTECTED) == 0) return ::testing::AssertionFailure() << "not protected";
  if (dacl == nullptr || dacl->AceCount != 2) return ::testing::AssertionFailure() << "not two entries";

  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  // The token user's SID is expected first, then the local system SID.
  std::vector<std::uint8_t> user(512);
  DWORD size = 0;
  const BOOL got_user = ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  ::CloseHandle(token);
  if (!got_user) return ::testing::AssertionFailure() << "no token user";
  BYTE system_sid[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof(system_sid);
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size);
  const PSID expected[2] = {reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, system_sid};

  for (DWORD i = 0; i < 2; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return ::testing::AssertionFailure() << "entry " << i << " unreadable";
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    // Each entry must allow access with this exact mask and both inheritance flags set, other flag
    // bits unexamined, and its embedded SID, starting at SidStart, must match the expected one at
    // that position.
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || ace->Mask != 0x1F01FF ||
        (ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) !=
            (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) ||
        !::EqualSid(const_cast<DWORD*>(&ace->SidStart), expected[i])) {
      return ::testing::AssertionFailure() << "entry " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

bool make_directory_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  // Success alone is not taken as proof: the link must show the reparse-point attribute, else the
  // caller skips.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool keeps_protected_acl(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool got = ::GetSecurityDescriptorControl(descriptor, &control, &revision) != FALSE;
  ::LocalFree(descriptor);
  return got && (control & SE_DACL_PROTECTED) != 0;
}

}  // namespace layout_test
