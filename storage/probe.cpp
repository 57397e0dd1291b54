// Whether the library's root exists, walked one component at a time from
// the drive or share down; nothing is created, changed or locked.
#include "file_attributes.h"
#include "path_rules.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

// Returns true at the first component that does not exist and false when every component exists. A
// component that exists but is not a plain directory fails with integrity.
bool probe_root_absent(const std::filesystem::path& root) {
  const std::wstring& text = root.native();
  const std::size_t prefix_length = root_prefix_length(text);
  // Only absolute paths that are already lexically normal are walked, so the components walked are
  // exactly those of the path.
  if (prefix_length == 0 || text != root.lexically_normal().native()) fail(ErrorKind::invalid_argument);

  std::wstring walked = text.substr(0, prefix_length);
  const DWORD prefix = ::GetFileAttributesW(walked.c_str());
  // The drive or share must itself be readable; if it is missing, that is an I/O failure, not an
  // absent root.
  if (prefix == INVALID_FILE_ATTRIBUTES) fail(ErrorKind::io_failure);
  if (!is_plain_directory_attributes(prefix)) fail(ErrorKind::integrity);

  std::size_t at = prefix_length;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    if (end > at) {
      // For "C:\a\b", walked becomes "C:\", then "C:\a", then "C:\a\b"; a separator is added only
      // once a component follows the prefix.
      if (walked.size() > prefix_length) walked.push_back(L'\\');
      walked.append(text, at, end - at);
      const DWORD attributes = attributes_or_absent(walked);
      if (attributes == INVALID_FILE_ATTRIBUTES) return true;
      if (!is_plain_directory_attributes(attributes)) fail(ErrorKind::integrity);
    }
    // Steps past the separator; an empty component adds nothing to walked.
    at = end + 1;
  }
  return false;
}

bool probe_root_absent() { return probe_root_absent(determine_root()); }

}  // namespace zolmen::matrix_rust_platform
