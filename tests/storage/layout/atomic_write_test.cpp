// Writing through a pending file: create and replace modes, and a pending
// file left behind marks the target as damaged.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

using layout_test::read_file;
using layout_test::write_file;

struct AtomicWrite : ::testing::Test {
  layout_test::TempRoot temp;
  std::filesystem::path target = temp.path() / L"target";
  std::filesystem::path pending = temp.path() / L".target.pending";

  int write(const std::string& content, WriteMode mode) {
    return layout_test::code_of([&] {
      atomic_write_file(target, pending, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), mode);
    });
  }
};

TEST_F(AtomicWrite, CreatesThenReplaces) {
  ASSERT_EQ(write("first", WriteMode::create), SVLT_OK);
  EXPECT_EQ(read_file(target), "first");
  EXPECT_FALSE(std::filesystem::exists(pending));

  EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "only the pending file is hidden";

  ASSERT_EQ(write("second, longer", WriteMode::replace), SVLT_OK);
  EXPECT_EQ(read_file(target), "second, longer");
  EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(layout_test::list_names(temp.path()), std::vector<std::wstring>{L"target"});

  ASSERT_EQ(write("", WriteMode::replace), SVLT_OK);
  EXPECT_EQ(read_file(target), "");
}

TEST_F(AtomicWrite, CreateModeNeverReplacesAndLeavesThePendingFile) {
  write_file(target, "old");
  EXPECT_EQ(write("new", WriteMode::create), SVLT_E_IO);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(pending), "new");  // stays until a wipe clears it

  // The left-over pending file now refuses every write.
  EXPECT_EQ(write("newer", WriteMode::replace), SVLT_E_INTEGRITY);
  EXPECT_EQ(read_file(target), "old");
}

TEST_F(AtomicWrite, AnyPendingPathRefusesTheWrite) {
  write_file(target, "old");
  std::filesystem::create_directories(pending);
  EXPECT_EQ(write("new", WriteMode::replace), SVLT_E_INTEGRITY);
  EXPECT_EQ(read_file(target), "old");
}

TEST_F(AtomicWrite, ReplaceNeedsAnExistingTarget) {
  EXPECT_EQ(write("new", WriteMode::replace), SVLT_E_IO);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::exists(pending));
}

// Stands in for a file-replacement call that removed the target and then
// could not move the new file into place, as the system may report.
BOOL WINAPI replace_that_loses_the_target(LPCWSTR target, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::DeleteFileW(target);
  ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

BOOL WINAPI replace_that_changes_nothing(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

// As the system reports a target it could not remove (a scanner holds it).
BOOL WINAPI replace_that_cannot_remove_the_target(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  ::SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
  return FALSE;
}

struct ReplaceCallSwap {
  explicit ReplaceCallSwap(ReplaceFileCall fake) : saved(replace_file_call) { replace_file_call = fake; }
  ~ReplaceCallSwap() { replace_file_call = saved; }
  ReplaceFileCall saved;
};

TEST_F(AtomicWrite, AReplaceThatRemovedTheTargetIsFinishedByAMove) {
  write_file(target, "old");
  const ReplaceCallSwap swap(&replace_that_loses_the_target);
  ASSERT_EQ(write("new", WriteMode::replace), SVLT_OK);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(AtomicWrite, AFailedReplaceThatKeptTheTargetFailsAndKeepsBothFiles) {
  write_file(target, "old");
  const ReplaceCallSwap swap(&replace_that_changes_nothing);
  EXPECT_EQ(write("new", WriteMode::replace), SVLT_E_IO);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(pending), "new");
}

TEST_F(AtomicWrite, ATargetThatCouldNotBeRemovedKeepsItsContentAndLeavesNoPendingFile) {
  write_file(target, "old");
  const ReplaceCallSwap swap(&replace_that_cannot_remove_the_target);
  EXPECT_EQ(write("new", WriteMode::replace), SVLT_E_IO);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(AtomicWrite, SecuresTheTarget) {
  ASSERT_EQ(write("x", WriteMode::create), SVLT_OK);
  if (!layout_test::keeps_protected_acl(target)) {
    GTEST_SKIP() << "this platform does not keep protected access lists";
  }
  EXPECT_TRUE(layout_test::has_private_acl(target));
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
