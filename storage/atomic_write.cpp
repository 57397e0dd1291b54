// Writing a file so that its target is either the old or the new content:
// a hidden pending file is written, flushed and then moved over the target.
#include "file_attributes.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

void write_pending(const std::filesystem::path& pending, const std::uint8_t* bytes, std::size_t size) {
  unique_file file(::CreateFileW(pending.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!file) fail(ErrorKind::io_failure);

  check_owner(pending, PrivateAcl::apply);

  if (size > MAXDWORD) fail(ErrorKind::io_failure);
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes, static_cast<DWORD>(size), &written, nullptr) || written != size) {
    fail(ErrorKind::io_failure);
  }
  if (!::FlushFileBuffers(file.get())) fail(ErrorKind::io_failure);
  if (!::CloseHandle(file.release())) fail(ErrorKind::io_failure);
}

// Replaces target by pending. ReplaceFileW without a backup can fail with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT after it has already removed the target
// (a scanner holding the new file open is enough); the flushed new content
// then exists only as the pending file. Finishing the move keeps the store
// readable instead of leaving it with no state file at all.
BOOL replace_target(const std::filesystem::path& target, const std::filesystem::path& pending) noexcept {
  if (replace_file_call(target.c_str(), pending.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
    return TRUE;
  }
  if (::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return FALSE;
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return FALSE;
  if (::GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
  return ::MoveFileExW(pending.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}

}  // namespace

ReplaceFileCall replace_file_call = &::ReplaceFileW;

void atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& pending,
                       const std::uint8_t* bytes, std::size_t size, WriteMode mode) {
  // A pending file from an earlier write means that write never finished;
  // only a wipe may clear it.
  if (path_exists(pending)) fail(ErrorKind::integrity);

  write_pending(pending, bytes, size);
  if (!is_plain_file(pending)) fail(ErrorKind::integrity);

  const BOOL moved = mode == WriteMode::replace
                         ? replace_target(target, pending)
                         : ::MoveFileExW(pending.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!moved) fail(ErrorKind::io_failure);

  if (!is_plain_file(target)) fail(ErrorKind::integrity);
  check_owner(target, PrivateAcl::apply);
}

}  // namespace zolmen::matrix_rust_platform
