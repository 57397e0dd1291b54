// The private access list is recognised exactly, so it is set again only
// when it differs from what the file or directory already carries.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "private_acl.h"
#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Access mask given to both entries of the list the tests treat as private; any other mask, such
// as FILE_GENERIC_READ in the "fewer rights" case, makes is_private_acl answer false.
constexpr DWORD kAll = 0x1F01FF;
// Inheritance flags that carry an entry down to files and subdirectories; an entry with flags 0 or
// with INHERITED_ACE added is refused.
constexpr BYTE kBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// Holds a well-known SID in a buffer of the largest SID size, so any type fits without a separate
// allocation; get() returns a pointer into this object, so the Sid must outlive every Entry and
// list built from it.
struct Sid {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  // A creation failure is only reported through EXPECT_TRUE, so the test carries on with whatever
  // the buffer holds.
  explicit Sid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof(bytes);
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, bytes, &size));
  }
  PSID get() { return bytes; }
};

// One entry to add: allow selects an allow or a deny entry, and flags carries the inheritance bits
// passed to the Ex functions.
struct Entry {
  bool allow;
  PSID sid;
  DWORD mask;
  BYTE flags;
};

// An access list holding exactly the given entries, in order.
std::vector<std::uint8_t> acl_of(const std::vector<Entry>& entries) {
  // 1024 bytes holds the header plus the at most three entries any case adds; the vector owns the
  // storage that the ACL pointer aliases, so the whole vector is returned and the caller casts it
  // again.
  std::vector<std::uint8_t> block(1024);
  auto* acl = reinterpret_cast<ACL*>(block.data());
  EXPECT_TRUE(::InitializeAcl(acl, static_cast<DWORD>(block.size()), ACL_REVISION));
  for (const Entry& e : entries) {
    // Entries are appended in the given order, which matters because a list with the system entry
    // first is refused.
    const BOOL added = e.allow ? ::AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.sid)
                               : ::AddAccessDeniedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.sid);
    EXPECT_TRUE(added);
  }
  return block;
}

TEST(PrivateAcl, OnlyTheExactListIsRecognised) {
  Sid user(WinBuiltinUsersSid);  // any SID stands in for the token user
  Sid system(WinLocalSystemSid);
  Sid other(WinWorldSid);
  const Entry u{true, user.get(), kAll, kBelow};
  const Entry s{true, system.get(), kAll, kBelow};
  // Each case pairs a list with descriptor control bits; only user then system, both with the full
  // mask and inheritable, with SE_DACL_PROTECTED set, counts as private.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    SECURITY_DESCRIPTOR_CONTROL control;
    bool is_private;
  };
  const Case cases[] = {
      {"exact", {u, s}, SE_DACL_PROTECTED, true},
      {"inherits from the parent", {u, s}, 0, false},
      {"system first", {s, u}, SE_DACL_PROTECTED, false},
      {"user only", {u}, SE_DACL_PROTECTED, false},
      {"a third entry", {u, s, {true, other.get(), kAll, kBelow}}, SE_DACL_PROTECTED, false},
      {"another trustee", {{true, other.get(), kAll, kBelow}, s}, SE_DACL_PROTECTED, false},
      {"fewer rights", {{true, user.get(), FILE_GENERIC_READ, kBelow}, s}, SE_DACL_PROTECTED, false},
      {"not inherited below", {{true, user.get(), kAll, 0}, s}, SE_DACL_PROTECTED, false},
      {"an inherited entry", {{true, user.get(), kAll, kBelow | INHERITED_ACE}, s}, SE_DACL_PROTECTED, false},
      {"a deny entry", {{false, user.get(), kAll, kBelow}, s}, SE_DACL_PROTECTED, false},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case name, since all cases share one loop.
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> block = acl_of(c.entries);
    // The SID passed here is the one the first entry must name; the "another trustee" case shows
    // that a different SID in that slot is refused.
    EXPECT_EQ(is_private_acl(reinterpret_cast<ACL*>(block.data()), c.control, user.get()), c.is_private);
  }
  // A null list, meaning no DACL at all, must never read as private.
  EXPECT_FALSE(is_private_acl(nullptr, SE_DACL_PROTECTED, user.get())) << "no list at all";
}

TEST(PrivateAcl, TheBuiltListIsRecognised) {
  Sid user(WinBuiltinUsersSid);
  const unique_local acl = build_private_acl(user.get());
  // ASSERT stops the test on an empty result before get() is cast and read.
  ASSERT_TRUE(acl);
  // The builder's list must have exactly the shape the recogniser accepts; SE_DACL_PROTECTED is
  // passed because the recogniser also requires that control bit.
  EXPECT_TRUE(is_private_acl(static_cast<ACL*>(acl.get()), SE_DACL_PROTECTED, user.get()));
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
