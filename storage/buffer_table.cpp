/*
 * Keeps result buffers in a mutex-guarded map keyed by a rising handle. register_buffer adds an
 * unpublished entry, the request fills it through unpublished_bytes, and publish hands its address
 * and length to the caller. Then drop or free extracts the node, so its bytes are destroyed
 * outside the lock.
 */
#include "buffer_table.h"

#include <limits>
#include <utility>

#include "storage_error.h"

namespace zolmen::matrix_rust_platform {

std::uint64_t BufferTable::register_buffer() {
  Entry entry;
  entry.bytes.reserve(kReservedBytes);

  const std::lock_guard<std::mutex> guard(mutex_);
  // Refusing once the counter reaches the maximum means ++next_handle_ never wraps, so no handle
  // is ever issued twice.
  if (entries_.size() >= kMaxEntries || next_handle_ == std::numeric_limits<std::uint64_t>::max()) {
    fail(ErrorKind::busy);
  }
  const std::uint64_t handle = next_handle_;
  entries_.emplace(handle, std::move(entry));
  ++next_handle_;
  return handle;
}

SecureBytes* BufferTable::unpublished_bytes(std::uint64_t handle) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = entries_.find(handle);
  if (found == entries_.end() || found->second.published) return nullptr;
  // Map nodes never move, and only the registering request writes here.
  return &found->second.bytes;
}

bool BufferTable::publish(std::uint64_t handle, svlt_buffer& out) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = entries_.find(handle);
  if (found == entries_.end()) return false;
  found->second.published = true;
  out.handle = handle;
  out.data = found->second.bytes.data();
  out.len = found->second.bytes.size();
  return true;
}

void BufferTable::drop(std::uint64_t handle) noexcept {
  decltype(entries_)::node_type node;
  try {
    const std::lock_guard<std::mutex> guard(mutex_);
    node = entries_.extract(handle);
  } catch (...) {
    return;
  }
  // The node's bytes are zeroed as it goes, outside the lock.
}

int BufferTable::free(svlt_buffer* buffer) noexcept {
  if (buffer == nullptr) return SVLT_E_INVALID_ARGUMENT;
  // The all-zero record is what callers pass in and what a successful free leaves behind, so
  // freeing it again returns 0.
  if (buffer->handle == 0 && buffer->data == nullptr && buffer->len == 0) return SVLT_OK;

  decltype(entries_)::node_type node;
  try {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = entries_.find(buffer->handle);
    // The record's data and len must equal what publish wrote; a copy that has the right handle
    // but any other address or size is refused.
    if (found == entries_.end() || !found->second.published || found->second.bytes.data() != buffer->data ||
        found->second.bytes.size() != buffer->len) {
      return SVLT_E_INVALID_ARGUMENT;
    }
    node = entries_.extract(found);
    buffer->handle = 0;
    buffer->data = nullptr;
    buffer->len = 0;
  } catch (...) {
    return SVLT_E_IO;
  }
  return SVLT_OK;
}

}  // namespace zolmen::matrix_rust_platform
