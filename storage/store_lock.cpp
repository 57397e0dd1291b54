// The store lock: the process-wide timed mutex, the store's named mutex and
// an exclusive lock on its fence file, always taken in that order.
#include <chrono>

#include "file_attributes.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr DWORD kNamedMutexWaitMs = 600;
constexpr auto kProcessLockWait = std::chrono::milliseconds(600);

// One for all stores: requests of one process never overlap.
std::timed_mutex& process_store_mutex() noexcept {
  static std::timed_mutex mutex;
  return mutex;
}

}  // namespace

StoreLock::StoreLock(StoreLock&& other) noexcept
    : process_lock_(std::move(other.process_lock_)),
      mutex_(std::move(other.mutex_)),
      fence_(std::move(other.fence_)),
      mutex_owned_(std::exchange(other.mutex_owned_, false)),
      range_locked_(std::exchange(other.range_locked_, false)) {}

StoreLock::~StoreLock() { release(); }

void StoreLock::release() noexcept {
  if (range_locked_) {
    OVERLAPPED whole{};
    ::UnlockFileEx(fence_.get(), 0, MAXDWORD, MAXDWORD, &whole);
    range_locked_ = false;
  }
  fence_.reset();
  if (mutex_owned_) {
    ::ReleaseMutex(mutex_.get());
    mutex_owned_ = false;
  }
  mutex_.reset();
  if (process_lock_.owns_lock()) process_lock_.unlock();
}

StoreLock acquire_store_lock(const StorePaths& paths, LockMode mode) {
  // Built up step by step: whatever a failed step leaves is released by the
  // destructor in reverse order, so a failed acquisition holds nothing.
  StoreLock lock;

  lock.process_lock_ = std::unique_lock<std::timed_mutex>(process_store_mutex(), std::defer_lock);
  if (!lock.process_lock_.try_lock_until(std::chrono::steady_clock::now() + kProcessLockWait)) fail(ErrorKind::busy);

  lock.mutex_.reset(::CreateMutexW(nullptr, FALSE, paths.mutex_name.c_str()));
  if (!lock.mutex_) fail(ErrorKind::io_failure);
  switch (::WaitForSingleObject(lock.mutex_.get(), kNamedMutexWaitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a holder died; the store itself is checked by the request
      lock.mutex_owned_ = true;
      break;
    case WAIT_TIMEOUT:
      fail(ErrorKind::busy);
    default:
      fail(ErrorKind::io_failure);
  }

  const DWORD disposition = mode == LockMode::create ? OPEN_ALWAYS : OPEN_EXISTING;
  lock.fence_.reset(::CreateFileW(paths.fence_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!lock.fence_) {
    const bool absent = is_absent_error(::GetLastError());
    fail(mode == LockMode::open_existing && absent ? ErrorKind::not_found : ErrorKind::io_failure);
  }

  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(lock.fence_.get(), FileAttributeTagInfo, &info, sizeof(info)) ||
      (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    fail(ErrorKind::integrity);
  }

  check_owner(paths.fence_file, mode == LockMode::create ? PrivateAcl::apply : PrivateAcl::keep);

  OVERLAPPED whole{};
  if (!::LockFileEx(lock.fence_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
    fail(::GetLastError() == ERROR_LOCK_VIOLATION ? ErrorKind::busy : ErrorKind::io_failure);
  }
  lock.range_locked_ = true;
  return lock;
}

}  // namespace zolmen::matrix_rust_platform
