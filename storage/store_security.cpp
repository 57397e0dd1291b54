// Owner checks and the private access list: only the current user and the
// operating system may reach a store's directories and files.
#include <aclapi.h>

#include <vector>

#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr DWORD kAllFileRights = 0x1F01FF;  // FILE_ALL_ACCESS

// The TOKEN_USER block of the process token; the SID points into it.
std::vector<std::uint8_t> query_token_user() {
  unique_kernel_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) fail(ErrorKind::io_failure);

  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) fail(ErrorKind::io_failure);
  std::vector<std::uint8_t> block(size);
  if (!::GetTokenInformation(token.get(), TokenUser, block.data(), size, &size)) fail(ErrorKind::io_failure);
  return block;
}

PSID token_user_sid(std::vector<std::uint8_t>& block) noexcept {
  return reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid;
}

EXPLICIT_ACCESS_W full_access_for(PSID sid) noexcept {
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = kAllFileRights;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  return entry;
}

// Replaces the access list with exactly two entries, user first and local
// system second, and cuts inheritance from the parent.
void apply_private_acl(const std::filesystem::path& path, PSID user) {
  BYTE system_sid[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof(system_sid);
  if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size)) fail(ErrorKind::io_failure);

  EXPLICIT_ACCESS_W entries[2] = {full_access_for(user), full_access_for(system_sid)};
  PACL raw_acl = nullptr;
  if (::SetEntriesInAclW(2, entries, nullptr, &raw_acl) != ERROR_SUCCESS) fail(ErrorKind::io_failure);
  unique_local acl(raw_acl);

  std::wstring name = path.native();  // the call takes a writable string
  const DWORD status = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, raw_acl, nullptr);
  if (status != ERROR_SUCCESS) fail(ErrorKind::io_failure);
}

}  // namespace

void check_owner(const std::filesystem::path& path, PrivateAcl acl) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  const DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                               nullptr, nullptr, nullptr, &raw_descriptor);
  unique_local descriptor(raw_descriptor);
  if (status != ERROR_SUCCESS) fail(ErrorKind::io_failure);

  std::vector<std::uint8_t> token_user = query_token_user();
  PSID user = token_user_sid(token_user);
  if (owner == nullptr || !::IsValidSid(owner) || !::EqualSid(owner, user)) fail(ErrorKind::integrity);

  if (acl == PrivateAcl::apply) apply_private_acl(path, user);
}

}  // namespace zolmen::matrix_rust_platform
