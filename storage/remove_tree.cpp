// Deleting a directory tree without ever following a link: a junction or
// symbolic link inside the tree is removed itself, its target is untouched.
#include "file_attributes.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

// A reparse point is removed as the link itself: a directory-flagged link needs RemoveDirectoryW
// and a file link needs DeleteFileW, and neither call touches the target.
void remove_link(const std::filesystem::path& path, DWORD attributes) {
  const BOOL removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
  if (!removed) fail(ErrorKind::io_failure);
}

// The listing can include "." and ".."; recursing into them would loop or climb out of the tree.
bool is_dot_entry(const wchar_t* name) noexcept {
  return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

void remove_directory_tree(const std::filesystem::path& path);

void remove_entry(const std::filesystem::path& path, DWORD attributes) {
  // The reparse test must come first because a junction also carries the directory flag and must
  // not be recursed into.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_link(path, attributes);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    remove_directory_tree(path);
  } else if (!::DeleteFileW(path.c_str())) {
    fail(ErrorKind::io_failure);
  }
}

void remove_directory_tree(const std::filesystem::path& path) {
  WIN32_FIND_DATAW entry{};
  unique_find listing(::FindFirstFileW((path / L"*").c_str(), &entry));
  if (!listing) {
    // When FindFirstFileW fails because nothing matched, the directory counts as empty; any other
    // failure aborts.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) fail(ErrorKind::io_failure);
  } else {
    do {
      if (!is_dot_entry(entry.cFileName)) remove_entry(path / entry.cFileName, entry.dwFileAttributes);
    } while (::FindNextFileW(listing.get(), &entry));
    // The loop ends only when FindNextFileW fails, and that failure must be the end of the
    // entries.
    if (::GetLastError() != ERROR_NO_MORE_FILES) fail(ErrorKind::io_failure);
  }
  listing.reset();
  if (!::RemoveDirectoryW(path.c_str())) fail(ErrorKind::io_failure);
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
  const DWORD attributes = attributes_or_absent(path);
  // An absent path counts as already removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_link(path, attributes);
    return;
  }
  // The top of the tree must be a directory or a link; a plain file here is an integrity failure.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) fail(ErrorKind::integrity);
  remove_directory_tree(path);
}

}  // namespace zolmen::matrix_rust_platform
