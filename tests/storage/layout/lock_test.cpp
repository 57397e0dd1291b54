// The store lock: the process-wide mutex serialises threads, the named
// mutex and the fence file keep other processes out, and a failed
// acquisition holds nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

using namespace std::chrono_literals;

// The lock-holder helper in a second process, holding until destroyed.
class SecondProcess {
 public:
  SecondProcess(const wchar_t* kind, const std::wstring& target) {
    const std::wstring tag = layout_test::random_suffix();
    const std::wstring ready_name = L"Local\\sealvault-test-ready-" + tag;
    const std::wstring release_name = L"Local\\sealvault-test-release-" + tag;
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());

    wchar_t module[MAX_PATH];
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::filesystem::path helper = std::filesystem::path(module).parent_path() / L"sealvault_lock_holder.exe";
    std::wstring command =
        L"\"" + helper.wstring() + L"\" " + kind + L" \"" + target + L"\" " + ready_name + L" " + release_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!::CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process_)) {
      return;
    }
    ::CloseHandle(process_.hThread);
    const HANDLE either[2] = {ready_, process_.hProcess};
    started_ = ::WaitForMultipleObjects(2, either, FALSE, 10000) == WAIT_OBJECT_0;
  }
  ~SecondProcess() {
    ::SetEvent(release_);
    if (process_.hProcess != nullptr) {
      ::WaitForSingleObject(process_.hProcess, 10000);
      ::CloseHandle(process_.hProcess);
    }
    ::CloseHandle(ready_);
    ::CloseHandle(release_);
  }
  bool started() const { return started_; }
  bool wait_for_exit() const { return ::WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0; }

 private:
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

struct StoreLockTest : ::testing::Test {
  layout_test::TempRoot temp;
  StorePaths paths = derive_paths(temp.path() / L"v3", layout_test::random_store_id());
  void SetUp() override { ensure_store_directories(paths); }
};

TEST_F(StoreLockTest, CreateModeMakesTheHiddenFenceFile) {
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::open_existing); }), SVLT_E_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(paths.fence_file));
  {
    const StoreLock lock = acquire_store_lock(paths, LockMode::create);
    EXPECT_NE(::GetFileAttributesW(paths.fence_file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  }
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::open_existing); }), SVLT_OK);
}

TEST_F(StoreLockTest, RefusesAFenceThatIsADirectory) {
  std::filesystem::create_directories(paths.fence_file);
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::create); }), SVLT_E_IO);
  // Nothing is held afterwards: the store's named mutex is free for another
  // thread (the owning thread itself could re-enter it), and another store
  // locks at once.
  DWORD wait = WAIT_FAILED;
  std::thread other_thread([&] {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, paths.mutex_name.c_str());
    wait = ::WaitForSingleObject(mutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  });
  other_thread.join();
  EXPECT_EQ(wait, WAIT_OBJECT_0);
  const StorePaths other = derive_paths(paths.root, layout_test::random_store_id());
  ensure_store_directories(other);
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(other, LockMode::create); }), SVLT_OK);
}

TEST_F(StoreLockTest, RefusesAFenceThatIsALink) {
  const std::filesystem::path target = temp.path() / L"elsewhere";
  layout_test::write_file(target, "");
  if (!::CreateSymbolicLinkW(paths.fence_file.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this platform cannot create file links";
  }
  const DWORD attributes = ::GetFileAttributesW(paths.fence_file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this platform cannot create file links";
  }
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::create); }), SVLT_E_INTEGRITY);
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::open_existing); }), SVLT_E_INTEGRITY);
}

TEST_F(StoreLockTest, ProcessWideLockSerialisesThreadsAcrossStores) {
  const StorePaths other = derive_paths(paths.root, layout_test::random_store_id());
  ensure_store_directories(other);

  std::atomic<bool> first_released{false};
  std::atomic<bool> second_saw_release{false};
  std::atomic<int> second_code{-1};
  {
    StoreLock first = acquire_store_lock(paths, LockMode::create);
    std::thread second([&] {
      second_code = layout_test::code_of([&] {
        const StoreLock lock = acquire_store_lock(other, LockMode::create);
        second_saw_release = first_released.load();
      });
    });
    std::this_thread::sleep_for(150ms);
    first_released = true;
    { StoreLock released = std::move(first); }
    second.join();
  }
  EXPECT_EQ(second_code, SVLT_OK);
  EXPECT_TRUE(second_saw_release);

  // Held for longer than the wait: the other thread gives up with busy.
  const StoreLock held = acquire_store_lock(paths, LockMode::create);
  int code = -1;
  std::thread waiter([&] { code = layout_test::code_of([&] { (void)acquire_store_lock(other, LockMode::create); }); });
  waiter.join();
  EXPECT_EQ(code, SVLT_E_BUSY);
}

// The fixed order puts the process-wide lock before the store's named mutex:
// a request that waits for a named mutex another process holds keeps every
// other store of this process waiting behind it until it gives up. (Were
// the order turned round, the other store's request would get in at once.)
TEST_F(StoreLockTest, ARequestWaitingForAnotherProcessHoldsUpOtherStoresOfThisProcess) {
  const StorePaths other = derive_paths(paths.root, layout_test::random_store_id());
  ensure_store_directories(other);
  SecondProcess holder(L"mutex", paths.mutex_name);
  ASSERT_TRUE(holder.started());

  using Clock = std::chrono::steady_clock;
  const Clock::time_point first_start = Clock::now();
  int first_code = -1;
  int second_code = -1;
  std::atomic<bool> first_running{false};
  Clock::time_point second_in{};
  std::thread first([&] {
    first_running = true;
    first_code = layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::create); });
  });
  // The first request takes the process-wide lock at once and then waits
  // 600 ms for the named mutex; the second starts well inside that wait.
  while (!first_running) std::this_thread::yield();
  std::this_thread::sleep_for(250ms);
  std::thread second([&] {
    second_code = layout_test::code_of([&] {
      const StoreLock lock = acquire_store_lock(other, LockMode::create);
      second_in = Clock::now();
    });
  });
  first.join();
  second.join();

  EXPECT_EQ(first_code, SVLT_E_BUSY) << "the other process kept the named mutex";
  EXPECT_EQ(second_code, SVLT_OK);
  // The second got in only once the first had waited out its 600 ms.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(second_in - first_start).count(), 600);
}

TEST_F(StoreLockTest, AbandonedNamedMutexCountsAsOwned) {
  {
    SecondProcess holder(L"abandon", paths.mutex_name);
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.wait_for_exit());
  }
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::create); }), SVLT_OK);
}

TEST_F(StoreLockTest, FenceHeldByAnotherProcessFailsAtOnce) {
  { const StoreLock make_fence = acquire_store_lock(paths, LockMode::create); }
  SecondProcess holder(L"fence", paths.fence_file.wstring());
  ASSERT_TRUE(holder.started());

  // Opening without sharing meets the holder's handle (a sharing violation,
  // an I/O failure) where the platform enforces sharing, else its range lock.
  HANDLE probe = ::CreateFileW(paths.fence_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool sharing_enforced = probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
  if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);

  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::create); }), sharing_enforced ? 2 : 3);
  EXPECT_EQ(layout_test::code_of([&] { (void)acquire_store_lock(paths, LockMode::open_existing); }),
            sharing_enforced ? 2 : 3);
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform

namespace layout_test {
namespace {

TEST(NamedMutexThroughLibrary, RequestWaitsThenFailsBusyBeforeTheFence) {
  ScopedStore store;
  const std::filesystem::path fence = store.dir() / L".fence.v3";
  const std::wstring mutex_name =
      L"Local\\ZOLMEN.RizuduRovo.Platform.v2." + std::wstring(store.id().begin(), store.id().end());
  {
    zolmen::matrix_rust_platform::SecondProcess holder(L"mutex", mutex_name);
    ASSERT_TRUE(holder.started());

    svlt_buffer out{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, 1, &out), SVLT_E_BUSY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));  // it waited
    EXPECT_EQ(out.handle, 0u);
    EXPECT_EQ(out.data, nullptr);
    // The store directory was made before the lock, the fence after it:
    // the request stopped at the named mutex.
    EXPECT_TRUE(std::filesystem::is_directory(store.dir()));
    EXPECT_FALSE(std::filesystem::exists(fence));
  }
}

}  // namespace
}  // namespace layout_test
