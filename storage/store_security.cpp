// Owner checks and the private access list: only the current user and the
// operating system may reach a store's directories and files.
#include <aclapi.h>

#include <mutex>
#include <vector>

#include "private_acl.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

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

// The user a process token names never changes while the process lives, so
// it is read once; every check of a request compares against the same SID.
// A failed read is not kept: the next check tries again.
PSID process_user_sid() {
  static std::mutex lock;
  static std::vector<std::uint8_t> block;
  const std::lock_guard<std::mutex> hold(lock);
  if (block.empty()) block = query_token_user();
  return reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid;
}

// Replaces the access list with the private one and cuts inheritance from
// the parent.
void apply_private_acl(const std::filesystem::path& path, PSID user) {
  const unique_local acl = build_private_acl(user);
  std::wstring name = path.native();  // the call takes a writable string
  const DWORD status = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, static_cast<PACL>(acl.get()), nullptr);
  if (status != ERROR_SUCCESS) fail(ErrorKind::io_failure);
}

}  // namespace

void check_owner(const std::filesystem::path& path, PrivateAcl acl) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  const bool apply = acl == PrivateAcl::apply;
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | (apply ? DACL_SECURITY_INFORMATION : 0);
  const DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, wanted, &owner, nullptr,
                                               apply ? &dacl : nullptr, nullptr, &raw_descriptor);
  unique_local descriptor(raw_descriptor);
  if (status != ERROR_SUCCESS) fail(ErrorKind::io_failure);

  PSID user = process_user_sid();
  if (owner == nullptr || !::IsValidSid(owner) || !::EqualSid(owner, user)) fail(ErrorKind::integrity);
  if (!apply) return;

  // Set only when it differs: setting re-propagates inheritance to every file
  // below a directory (the messaging SDK keeps its own files below "state"
  // and "cache"), while a loosened list is still repaired here.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(raw_descriptor, &control, &revision)) control = 0;
  if (!is_private_acl(dacl, control, user)) apply_private_acl(path, user);
}

}  // namespace zolmen::matrix_rust_platform
