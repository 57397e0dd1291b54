// The result layout writer fed with any state that decodes from an inner
// record (digests made correct, as in storage_inner_record) and with
// directory paths from the input. What it writes must read back to the same
// fields, and it must never write past the capacity it was given.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_order.h"
#include "fuzz_check.h"
#include "inner_record.h"
#include "inner_record_digests.h"
#include "result_layout.h"
#include "storage_error.h"

using namespace zolmen::matrix_rust_platform;

namespace {

bool Same(const std::uint8_t* at, const zolmen::SecureBytes& bytes) {
  return bytes.empty() || std::memcmp(at, bytes.data(), bytes.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  const std::string state_dir = input.ShortText();
  const std::string cache_dir = input.ShortText();
  const std::size_t spare = input.Byte() % 3;  // capacity: too small, exact, or more
  std::vector<std::uint8_t> record = input.Rest();
  zolmen::fuzz::FixInnerDigests(record);
  StoreIdBytes id{};
  if (record.size() >= 44) std::memcpy(id.data(), record.data() + 12, id.size());

  SealedStateView view;
  if (parse_inner_record(record.data(), record.size(), id, view.state) != InnerCheck::ok) return 0;
  view.state_dir = state_dir;
  view.cache_dir = cache_dir;
  const SealedState& state = view.state;

  const std::size_t needed =
      kResultHeaderSize + state.state_payload.size() + state.cache_payload.size() + state_dir.size() + cache_dir.size();
  const bool epochs_out_of_order =
      static_cast<std::uint64_t>(state.origin_epoch) > static_cast<std::uint64_t>(state.binding_epoch);
  zolmen::SecureBytes out;
  out.reserve(spare == 0 ? needed - 1 : needed + (spare - 1) * 7);
  try {
    write_result(view, out);
  } catch (const StorageError& error) {
    // A decoded state is refused only when the result would not fit its
    // reserved space, or when its epochs are out of order as unsigned
    // numbers (the record allows a negative origin epoch; the result does not).
    FUZZ_CHECK(error.kind() == static_cast<int>(ErrorKind::integrity));
    FUZZ_CHECK(out.capacity() < needed || epochs_out_of_order);
    return 0;
  }
  FUZZ_CHECK(!epochs_out_of_order);
  FUZZ_CHECK(out.size() == needed);
  const std::uint8_t* at = out.data();
  FUZZ_CHECK(load_u32_le(at) == 1);
  FUZZ_CHECK(load_u32_le(at + 4) == state.state_payload.size());
  FUZZ_CHECK(load_u32_le(at + 8) == state.cache_payload.size());
  FUZZ_CHECK(load_u32_le(at + 12) == state_dir.size());
  FUZZ_CHECK(load_u32_le(at + 16) == cache_dir.size());
  FUZZ_CHECK(load_u32_le(at + 20) == 0);
  FUZZ_CHECK(load_u64_le(at + 24) == static_cast<std::uint64_t>(state.generation));
  FUZZ_CHECK(load_u64_le(at + 32) == static_cast<std::uint64_t>(state.origin_epoch));
  FUZZ_CHECK(load_u64_le(at + 40) == static_cast<std::uint64_t>(state.binding_epoch));
  FUZZ_CHECK(Same(at + 48, state.first_secret) && Same(at + 80, state.second_secret));
  at += kResultHeaderSize;
  FUZZ_CHECK(Same(at, state.state_payload));
  at += state.state_payload.size();
  FUZZ_CHECK(Same(at, state.cache_payload));
  at += state.cache_payload.size();
  FUZZ_CHECK(state_dir.empty() || std::memcmp(at, state_dir.data(), state_dir.size()) == 0);
  at += state_dir.size();
  FUZZ_CHECK(cache_dir.empty() || std::memcmp(at, cache_dir.data(), cache_dir.size()) == 0);
  return 0;
}
