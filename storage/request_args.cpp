/*
 * Validates one request's raw arguments before any storage is touched. The out record must be
 * empty, the id must be a store identifier, and the payload and the three counters must each fit
 * the op's rule.
 */
#include "request_args.h"

namespace zolmen::matrix_rust_platform {
namespace {

bool out_is_empty(const svlt_buffer* out) noexcept {
  return out != nullptr && out->handle == 0 && out->data == nullptr && out->len == 0;
}

bool payload_is_valid(const RequestArgs& args) noexcept {
  switch (args.op) {
    case SVLT_OP_COMMIT_STATE:
      // The last byte is read only after the null check and the length check of at least 1, so the
      // index cannot underflow; a commit payload must end in a newline.
      return args.payload != nullptr && args.payload_len >= 1 && args.payload_len <= kMaxStatePayload &&
             args.payload[args.payload_len - 1] == '\n';
    case SVLT_OP_PUT_CACHE:
      return args.payload != nullptr && args.payload_len >= 1 && args.payload_len <= kMaxCachePayload;
    default:
      // Ops without a payload, including unlisted ones, must pass neither a pointer nor a length.
      return args.payload == nullptr && args.payload_len == 0;
  }
}

// Also answers whether the op is listed at all.
bool counters_are_valid(const RequestArgs& args) noexcept {
  switch (args.op) {
    case SVLT_OP_OPEN_OR_CREATE:
    case SVLT_OP_OPEN_EXISTING:
      return args.p1 == 0 && args.p2 == 0 && args.p3 > 0;
    case SVLT_OP_COMMIT_STATE:
      return args.p1 > 0 && args.p2 > 0 && args.p3 > 0;
    case SVLT_OP_PUT_CACHE:
    case SVLT_OP_CLEAR_CACHE:
      return args.p1 > 0 && args.p2 == 0 && args.p3 == 0;
    case SVLT_OP_WIPE:
      return args.p1 == 0 && args.p2 == 0 && args.p3 == 0;
    // An unknown op fails here, and that is what makes request_args_valid reject it.
    default:
      return false;
  }
}

}  // namespace

bool request_args_valid(const RequestArgs& args) noexcept {
  return out_is_empty(args.out) && is_store_id_text(args.id, args.id_len) && payload_is_valid(args) &&
         counters_are_valid(args);
}

}  // namespace zolmen::matrix_rust_platform
