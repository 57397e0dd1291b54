// The argument rules of svlt_execute over any request: the rules never read
// past what the caller said it passed, and what they accept is what every
// request procedure relies on.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "record_types.h"
#include "request_args.h"

using namespace zolmen::matrix_rust_platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  RequestArgs args;
  args.op = input.Byte() % 10;
  args.p1 = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  args.p2 = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  args.p3 = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  svlt_buffer out{};
  const std::uint8_t out_shape = input.Byte();
  if (out_shape & 1) out.handle = 1;
  if (out_shape & 2) out.data = data;
  if (out_shape & 4) out.len = 1;
  args.out = (out_shape & 8) ? nullptr : &out;
  // Each buffer is allocated at exactly its stated length, so AddressSanitizer
  // sees any read beyond it.
  const std::vector<std::uint8_t> id = input.Bytes(input.Byte());
  const bool null_id = (out_shape & 16) != 0;
  const std::vector<std::uint8_t> payload = input.Rest();
  const bool null_payload = (out_shape & 32) != 0;
  auto* id_copy = new std::uint8_t[id.size() + (id.empty() ? 1 : 0)];
  std::copy(id.begin(), id.end(), id_copy);
  auto* payload_copy = new std::uint8_t[payload.size() + (payload.empty() ? 1 : 0)];
  std::copy(payload.begin(), payload.end(), payload_copy);
  args.id = null_id ? nullptr : id_copy;
  args.id_len = id.size();
  args.payload = null_payload ? nullptr : payload_copy;
  args.payload_len = payload.size();

  if (request_args_valid(args)) {
    FUZZ_CHECK(args.out != nullptr && out.handle == 0 && out.data == nullptr && out.len == 0);
    FUZZ_CHECK(args.id != nullptr && args.id_len == kStoreIdLength);
    const std::string text(id.begin(), id.end());
    StoreIdBytes decoded{};
    FUZZ_CHECK(decode_store_id(text, decoded));
    if (args.op == SVLT_OP_COMMIT_STATE) {
      FUZZ_CHECK(args.payload_len >= 1 && args.payload_len <= kMaxStatePayload);
      FUZZ_CHECK(args.payload[args.payload_len - 1] == '\n');
      FUZZ_CHECK(args.p1 > 0 && args.p2 > 0 && args.p3 > 0);
    } else if (args.op == SVLT_OP_PUT_CACHE) {
      FUZZ_CHECK(args.payload_len >= 1 && args.payload_len <= kMaxCachePayload);
    } else {
      FUZZ_CHECK(args.payload == nullptr && args.payload_len == 0);
    }
  }
  delete[] id_copy;
  delete[] payload_copy;
  return 0;
}
