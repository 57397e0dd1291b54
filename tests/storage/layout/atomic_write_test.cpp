// Writing through a pending file: create and replace modes, and a pending
// file left behind marks the target as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "import_redirect.h"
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

// A process kill here cannot show a missing flush (the written data is
// still in the system's cache), so the calls themselves are watched: this
// program's imports of WriteFile, FlushFileBuffers and MoveFileExW, and the
// replacement call, pass through a log on their way to the real functions.
// Each file is named by the final path of its handle.
struct DurabilityLog {
  bool recording = false;
  std::vector<std::wstring> flushed;  // flushed since their last write and move
  std::vector<std::wstring> moved_unflushed;
  int moves = 0;
};
DurabilityLog durability;

using WriteFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using FlushFunction = BOOL(WINAPI*)(HANDLE);
using MoveFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
WriteFunction g_real_write = nullptr;
FlushFunction g_real_flush = nullptr;
MoveFunction g_real_move = nullptr;

std::wstring final_path_of(HANDLE file) {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(length < path.size() ? length : 0);
  return path;
}

std::wstring final_path_of(LPCWSTR name) {
  const HANDLE file = ::CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"(cannot open " + std::wstring(name) + L")";
  std::wstring path = final_path_of(file);
  ::CloseHandle(file);
  return path;
}

// Whether the file was flushed since it was last written or moved; forgets it.
bool take_flush(const std::wstring& path) {
  const auto kept = std::remove(durability.flushed.begin(), durability.flushed.end(), path);
  const bool flushed = kept != durability.flushed.end();
  durability.flushed.erase(kept, durability.flushed.end());
  return flushed;
}

void note_move_of(LPCWSTR source) {
  if (!durability.recording) return;
  const std::wstring path = final_path_of(source);
  durability.moves += 1;
  if (!take_flush(path)) durability.moved_unflushed.push_back(path);
}

BOOL WINAPI logged_write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (durability.recording) static_cast<void>(take_flush(final_path_of(file)));
  return g_real_write(file, bytes, size, written, overlapped);
}

BOOL WINAPI logged_flush(HANDLE file) {
  const BOOL flushed = g_real_flush(file);
  if (durability.recording && flushed) durability.flushed.push_back(final_path_of(file));
  return flushed;
}

BOOL WINAPI logged_move(LPCWSTR source, LPCWSTR target, DWORD flags) {
  note_move_of(source);
  return g_real_move(source, target, flags);
}

BOOL WINAPI logged_replace(LPCWSTR target, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                           LPVOID reserved) {
  note_move_of(replacement);
  return ::ReplaceFileW(target, replacement, backup, flags, exclude, reserved);
}

TEST_F(AtomicWrite, FlushesThePendingFileAfterWritingAndBeforeMovingIt) {
  // Code that calls no FlushFileBuffers leaves this program without that
  // import; then nothing is redirected and no flush is logged.
  static const bool redirected = [] {
    g_real_flush = reinterpret_cast<FlushFunction>(
        test_support::RedirectImport(L"kernel32.dll", "FlushFileBuffers", reinterpret_cast<void*>(&logged_flush)));
    g_real_write = reinterpret_cast<WriteFunction>(
        test_support::RedirectImport(L"kernel32.dll", "WriteFile", reinterpret_cast<void*>(&logged_write)));
    g_real_move = reinterpret_cast<MoveFunction>(
        test_support::RedirectImport(L"kernel32.dll", "MoveFileExW", reinterpret_cast<void*>(&logged_move)));
    return g_real_write != nullptr && g_real_move != nullptr;
  }();
  ASSERT_TRUE(redirected) << "this program imports WriteFile and MoveFileExW";
  const ReplaceCallSwap swap(&logged_replace);
  durability = DurabilityLog{};
  durability.recording = true;
  const int created = write("first", WriteMode::create);
  const int replaced = write("second", WriteMode::replace);
  durability.recording = false;

  ASSERT_EQ(created, SVLT_OK);
  ASSERT_EQ(replaced, SVLT_OK);
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(durability.moves, 2) << "one move, one replacement";
  for (const std::wstring& path : durability.moved_unflushed) ADD_FAILURE() << "moved unflushed: " << path;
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
