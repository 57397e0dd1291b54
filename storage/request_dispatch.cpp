/*
 * Runs one request from start to finish. execute_request validates the arguments; run_request then
 * derives the store paths, performs the op, and writes the result into a BufferTable slot
 * registered beforehand. Every StorageError becomes its exported code and any other exception
 * becomes SVLT_E_IO, so nothing escapes the noexcept boundary. The caller's out record is written
 * only after the table publishes the slot. A failure at any step therefore leaves out unchanged,
 * and PendingEntry drops the unused slot.
 */
#include "request_dispatch.h"

#include <string>

#include "result_layout.h"
#include "sealed_state.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Anything but a StorageError is a failure of the platform underneath.
constexpr std::int32_t kUnexpectedFailure = SVLT_E_IO;

// Drops the registered entry unless the result was handed out.
class PendingEntry {
 public:
  PendingEntry(BufferTable& table, std::uint64_t handle) noexcept : table_(table), handle_(handle) {}
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;
  // Runs on every exit from run_request, including a throw from the op or from write_result, so a
  // slot is never left registered but unpublished.
  ~PendingEntry() {
    if (!published_) table_.drop(handle_);
  }
  void mark_published() noexcept { published_ = true; }

 private:
  BufferTable& table_;
  std::uint64_t handle_;
  bool published_ = false;
};

SealedStateView run_op(const RequestArgs& args, const StorePaths& paths, const SecureBytes& payload) {
  switch (args.op) {
    case SVLT_OP_OPEN_OR_CREATE:
      return open_or_create(paths, args.p3);
    case SVLT_OP_COMMIT_STATE:
      return commit_state(paths, args.p1, args.p2, args.p3, payload);
    case SVLT_OP_PUT_CACHE:
      return put_cache(paths, args.p1, payload);
    case SVLT_OP_CLEAR_CACHE:
      return clear_cache(paths, args.p1);
    case SVLT_OP_OPEN_EXISTING:
      return open_existing(paths, args.p3);
    default:
      // Not reached for validated arguments: counters_are_valid lists only these five ops plus
      // wipe, and wipe returns before run_op is called.
      fail(ErrorKind::invalid_argument);
  }
}

std::int32_t run_request(BufferTable& table, const RequestArgs& args, svlt_buffer* out) {
  SecureBytes payload;
  // The payload is copied into a SecureBytes owned by this request; a zero length leaves it empty.
  if (args.payload_len != 0) payload.assign(args.payload, args.payload + args.payload_len);
  const std::string store_id(reinterpret_cast<const char*>(args.id), static_cast<std::size_t>(args.id_len));

  const StorePaths paths = derive_paths(determine_root(), store_id);
  // A wipe produces no view, so it needs no table slot and leaves out untouched.
  if (args.op == SVLT_OP_WIPE) {
    wipe_store(paths);
    return SVLT_OK;
  }

  // Registered before any file is touched: a full table refuses the
  // request without changing the store.
  const std::uint64_t handle = table.register_buffer();
  PendingEntry entry(table, handle);

  const SealedStateView view = run_op(args, paths, payload);

  SecureBytes* bytes = table.unpublished_bytes(handle);
  if (bytes == nullptr) return kUnexpectedFailure;
  write_result(view, *bytes);

  svlt_buffer filled{};
  // The entry is marked only after publish succeeds, so a failed publish still drops the slot.
  if (!table.publish(handle, filled)) return kUnexpectedFailure;
  entry.mark_published();
  *out = filled;
  return SVLT_OK;
}

}  // namespace

std::int32_t execute_request(BufferTable& table, const RequestArgs& args, svlt_buffer* out) noexcept {
  // Validation sees the out pointer the caller actually passed, replacing whatever args.out held.
  RequestArgs checked = args;
  checked.out = out;
  if (!request_args_valid(checked)) return SVLT_E_INVALID_ARGUMENT;
  try {
    return run_request(table, checked, out);
  } catch (const StorageError& error) {
    return exported_code(error);
  } catch (...) {
    return kUnexpectedFailure;
  }
}

std::int32_t probe_root_code() noexcept {
  try {
    return probe_root_absent() ? SVLT_OK : SVLT_E_CONFLICT;
  } catch (const StorageError& error) {
    return exported_code(error);
  } catch (...) {
    return kUnexpectedFailure;
  }
}

}  // namespace zolmen::matrix_rust_platform
