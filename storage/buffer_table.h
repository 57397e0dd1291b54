#pragma once
// The library's result buffers: registered before a request touches any
// file, published when the result is complete, and zeroed whenever they go.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "sealvault.h"
#include "zolmen/secure_bytes.h"

namespace zolmen::matrix_rust_platform {

class BufferTable {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  // Larger than the largest result, so a result never moves once written.
  static constexpr std::size_t kReservedBytes = 262144;

  BufferTable() = default;
  // Starts the handle counter elsewhere than 1 (to reach its end in tests).
  explicit BufferTable(std::uint64_t first_handle) noexcept : next_handle_(first_handle) {}
  BufferTable(const BufferTable&) = delete;
  BufferTable& operator=(const BufferTable&) = delete;

  // Inserts an unpublished entry with its bytes reserved; busy when 64
  // entries exist or the handles are used up.
  [[nodiscard]] std::uint64_t register_buffer();

  // The bytes of an unpublished entry, for the request that registered it;
  // null when there is no such entry.
  [[nodiscard]] SecureBytes* unpublished_bytes(std::uint64_t handle);

  // Marks the entry published and describes it in out; false when the
  // entry is gone.
  [[nodiscard]] bool publish(std::uint64_t handle, svlt_buffer& out);

  // Removes an entry after a failed request.
  void drop(std::uint64_t handle) noexcept;

  // The caller's release: 1 for a null, unknown, unpublished or stale
  // record, 0 for an empty one or after freeing, 2 when the lock fails.
  [[nodiscard]] int free(svlt_buffer* buffer) noexcept;

 private:
  struct Entry {
    SecureBytes bytes;
    bool published = false;
  };

  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace zolmen::matrix_rust_platform
