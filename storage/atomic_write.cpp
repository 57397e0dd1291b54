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

// The final name is a plain file: the hidden attribute belongs to the
// pending name only, so it is dropped before the move (a crash never leaves
// a hidden target) and again after it (a target written by an older version,
// or a replacement that kept the old attributes).
void clear_hidden(const std::filesystem::path& path) {
  const DWORD attributes = attributes_or_absent(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0) return;
  const DWORD visible = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  if (!::SetFileAttributesW(path.c_str(), visible == 0 ? FILE_ATTRIBUTE_NORMAL : visible)) {
    fail(ErrorKind::io_failure);
  }
}

void require_visible_plain_file(const std::filesystem::path& target) {
  if (!is_plain_file(target)) fail(ErrorKind::integrity);
  clear_hidden(target);
}

// Replaces target by pending. ReplaceFileW without a backup can fail in two
// ways that say exactly where the files are:
// - ERROR_UNABLE_TO_MOVE_REPLACEMENT after it has already removed the target
//   (a scanner holding the new file open is enough); the flushed new content
//   then exists only as the pending file, and finishing the move keeps the
//   store readable instead of leaving it with no state file at all.
// - ERROR_UNABLE_TO_REMOVE_REPLACED when the target could not be removed (a
//   scanner holding it); both files keep their names and nothing moved, so
//   the pending file is dropped and the target keeps the old content.
void replace_target(const std::filesystem::path& target, const std::filesystem::path& pending) {
  if (replace_file_call(target.c_str(), pending.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_UNABLE_TO_REMOVE_REPLACED) {
    // Left behind if this fails too; the next request drops it then.
    ::DeleteFileW(pending.c_str());
    fail(ErrorKind::io_failure);
  }
  if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT || path_exists(target)) fail(ErrorKind::io_failure);
  move_pending_into_place(target, pending);
}

}  // namespace

ReplaceFileCall replace_file_call = &::ReplaceFileW;

void move_pending_into_place(const std::filesystem::path& target, const std::filesystem::path& pending) {
  clear_hidden(pending);
  if (!::MoveFileExW(pending.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) fail(ErrorKind::io_failure);
  require_visible_plain_file(target);
}

void atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& pending,
                       const std::uint8_t* bytes, std::size_t size, WriteMode mode) {
  // A pending file from an earlier write means that write never finished;
  // the request layer settles it under the store lock before writing.
  if (path_exists(pending)) fail(ErrorKind::integrity);

  write_pending(pending, bytes, size);
  if (!is_plain_file(pending)) fail(ErrorKind::integrity);

  if (mode == WriteMode::replace) {
    clear_hidden(pending);
    replace_target(target, pending);
    require_visible_plain_file(target);
  } else {
    move_pending_into_place(target, pending);
  }
  check_owner(target, PrivateAcl::apply);
}

}  // namespace zolmen::matrix_rust_platform
