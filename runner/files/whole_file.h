#pragma once
// Files that are only ever read and written whole. A replacement is written
// under a temporary name in the same folder, flushed, and moved over the old
// file in one step, so the file always holds either the old content or the
// new one; a crash in between can only leave a temporary file, which
// RemoveLeftOverTemporaries clears on the store's next use.
#include <zolmen/secure_bytes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolmen::files {

// Replaces `target` (a file in `directory`) with `size` bytes. The temporary
// file is "<stem>.<32 hex digits>.tmp" in `directory`. False on any failure,
// with the old file untouched and the temporary file gone. A target that is
// a link or a folder is never replaced.
[[nodiscard]] bool ReplaceWholeFile(const std::wstring& directory, std::wstring_view stem, const std::wstring& target,
                                    const std::uint8_t* data, std::size_t size) noexcept;

// Deletes the temporary files ReplaceWholeFile leaves behind when a process
// dies between writing and moving. Only call it while no other writer of
// the same store can be at work (under the store's lock).
void RemoveLeftOverTemporaries(const std::wstring& directory, std::wstring_view stem) noexcept;

// True when the file is gone: deleted now, or never there.
[[nodiscard]] bool RemoveFile(const std::wstring& path) noexcept;

enum class ReadStatus {
  absent,       // no such file
  read,         // `out` holds the whole file
  refused,      // a link, a folder, empty, larger than allowed, or unreadable
  unavailable,  // no memory for the content: nothing is known of the file
};

// Reads a plain file of 1 to `max_size` bytes whole; `out` is empty unless
// the answer is `read`.
[[nodiscard]] ReadStatus ReadWholeFile(const std::wstring& path, std::size_t max_size, SecureBytes& out) noexcept;

}  // namespace zolmen::files
