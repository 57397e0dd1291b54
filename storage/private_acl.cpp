/*
 * Builds and recognises the two-entry protected access list. build_private_acl asks
 * SetEntriesInAclW for full file rights for the user and then for local system, each inherited by
 * files and subdirectories. is_private_acl accepts only a protected list whose two entries, in
 * that order, carry the exact type, flags, mask and SID that the builder produces. Both functions
 * derive the local system SID afresh through LocalSystemSid.
 */
#include "private_acl.h"

#include <aclapi.h>

#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

// The check below compares this mask and the flags exactly, so they must equal what
// SetEntriesInAclW writes for the entries built by full_access_for.
constexpr DWORD kAllFileRights = 0x1F01FF;  // FILE_ALL_ACCESS
constexpr BYTE kInheritedBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

struct LocalSystemSid {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  bool valid = false;
  // If CreateWellKnownSid fails, valid stays false; the builder then fails with io_failure and the
  // check answers false.
  LocalSystemSid() noexcept {
    DWORD size = sizeof(bytes);
    valid = ::CreateWellKnownSid(WinLocalSystemSid, nullptr, bytes, &size) != FALSE;
  }
  PSID get() noexcept { return bytes; }
};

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

[[nodiscard]] bool grants_everything_to(const ACL* acl, DWORD index, PSID sid) noexcept {
  void* raw = nullptr;
  if (!::GetAce(const_cast<ACL*>(acl), index, &raw)) return false;
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
  return ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && ace->Header.AceFlags == kInheritedBelow &&
         ace->Mask == kAllFileRights && ::EqualSid(const_cast<DWORD*>(&ace->SidStart), sid);
}

}  // namespace

unique_local build_private_acl(PSID user) {
  LocalSystemSid system;
  if (!system.valid) fail(ErrorKind::io_failure);
  EXPLICIT_ACCESS_W entries[2] = {full_access_for(user), full_access_for(system.get())};
  PACL raw_acl = nullptr;
  // SetEntriesInAclW allocates the new list with LocalAlloc, and unique_local takes ownership of
  // it.
  if (::SetEntriesInAclW(2, entries, nullptr, &raw_acl) != ERROR_SUCCESS) fail(ErrorKind::io_failure);
  return unique_local(raw_acl);
}

bool is_private_acl(const ACL* acl, SECURITY_DESCRIPTOR_CONTROL control, PSID user) noexcept {
  LocalSystemSid system;
  // A missing list, an unprotected descriptor, or any entry count other than two answers false
  // before any entry is read.
  if (acl == nullptr || !system.valid || (control & SE_DACL_PROTECTED) == 0 || acl->AceCount != 2) return false;
  return grants_everything_to(acl, 0, user) && grants_everything_to(acl, 1, system.get());
}

}  // namespace zolmen::matrix_rust_platform
