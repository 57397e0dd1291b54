// svlt_execute refuses every request that breaks the argument rules with 1,
// leaving the out record and the disk as they were.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "layout_test_support.h"
#include "request_args.h"

namespace layout_test {
namespace {

// One request that svlt_execute must refuse. The row names give the ops: 1 is open, 2 commit, 3
// put cache, 4 clear cache, 5 wipe and 7 open existing. The loop turns the two optionals into
// pointer and length pairs.
struct ArgumentCase {
  const char* name;
  std::uint32_t op;
  std::optional<std::string> id;  // nullopt: a null pointer (length 64)
  std::int64_t p1, p2, p3;
  std::optional<std::string> payload;  // nullopt: a null pointer
  std::uint64_t payload_len;           // used with a null payload only
  // The record passed as out. The loop checks that it comes back with all three fields unchanged,
  // including the nonzero ones.
  svlt_buffer out;
  // When set, a null pointer is passed instead of &out, so the comparison after the call only sees
  // the untouched copy.
  bool null_out = false;
};

// 64 lower-case hex characters, the identifier shape that EveryLimitHoldsAtBothEdges accepts, so
// each row that uses it breaks only the rule it is named for.
const std::string kId(64, 'a');
// Ends in a line feed because commit_no_line_feed shows that a state payload without one is
// refused.
const std::string kState = "state\n";
const std::string kCache = "cache";
// The zeroed out record a request needs. The out_* rows each set one field of it, showing that any
// nonzero field is refused.
const svlt_buffer kEmpty{0, nullptr, 0};
// Gives out_data_set a real, non-null address to put in the data field.
const std::uint8_t kByte = 1;

// Builds n bytes whose last byte is `last`. For example, repeat(16385, '\n') is 16384 'a' bytes
// and a line feed, so that state payload fails only on its size. n must be at least 1.
std::string repeat(std::size_t n, char last) { return std::string(n - 1, 'a') + last; }

// In each row, p1, p2 and p3 are set to values the limits test treats as valid for that op, unless
// the row is named for one of them.
const ArgumentCase kCases[] = {
    // The out record must be present and empty.
    {"out_null", 1, kId, 0, 0, 1, std::nullopt, 0, kEmpty, true},
    {"out_handle_set", 1, kId, 0, 0, 1, std::nullopt, 0, {1, nullptr, 0}},
    {"out_data_set", 1, kId, 0, 0, 1, std::nullopt, 0, {0, &kByte, 0}},
    {"out_len_set", 1, kId, 0, 0, 1, std::nullopt, 0, {0, nullptr, 1}},
    // The identifier: present, 64 bytes, lower-case hex only.
    {"id_null", 1, std::nullopt, 0, 0, 1, std::nullopt, 0, kEmpty},
    {"id_63", 1, std::string(63, 'a'), 0, 0, 1, std::nullopt, 0, kEmpty},
    {"id_65", 1, std::string(65, 'a'), 0, 0, 1, std::nullopt, 0, kEmpty},
    {"id_upper_case", 1, std::string(63, 'a') + "A", 0, 0, 1, std::nullopt, 0, kEmpty},
    {"id_not_hex", 1, "g" + std::string(63, 'a'), 0, 0, 1, std::nullopt, 0, kEmpty},
    {"id_nul_byte", 1, std::string(32, 'a') + std::string(1, '\0') + std::string(31, 'a'), 0, 0, 1, std::nullopt, 0,
     kEmpty},
    // Payload rules.
    {"commit_payload_null", 2, kId, 1, 1, 1, std::nullopt, 0, kEmpty},
    {"commit_payload_null_with_length", 2, kId, 1, 1, 1, std::nullopt, 2, kEmpty},
    {"commit_payload_empty", 2, kId, 1, 1, 1, std::string(), 0, kEmpty},
    {"commit_no_line_feed", 2, kId, 1, 1, 1, std::string("state"), 0, kEmpty},
    {"commit_16385_bytes", 2, kId, 1, 1, 1, repeat(16385, '\n'), 0, kEmpty},
    {"put_cache_65537_bytes", 3, kId, 1, 0, 0, repeat(65537, 'x'), 0, kEmpty},
    {"put_cache_payload_null", 3, kId, 1, 0, 0, std::nullopt, 0, kEmpty},
    {"put_cache_empty", 3, kId, 1, 0, 0, std::string(), 0, kEmpty},
    {"clear_cache_with_payload", 4, kId, 1, 0, 0, kCache, 0, kEmpty},
    {"open_with_payload", 1, kId, 0, 0, 1, kState, 0, kEmpty},
    {"open_null_payload_with_length", 1, kId, 0, 0, 1, std::nullopt, 1, kEmpty},
    {"wipe_with_payload", 5, kId, 0, 0, 0, kState, 0, kEmpty},
    {"open_existing_with_payload", 7, kId, 0, 0, 1, kState, 0, kEmpty},
    // Ops outside the table.
    {"op_0", 0, kId, 0, 0, 1, std::nullopt, 0, kEmpty},
    {"op_6", 6, kId, 0, 0, 0, std::nullopt, 0, kEmpty},
    {"op_8", 8, kId, 0, 0, 1, std::nullopt, 0, kEmpty},
    {"op_max", 0xFFFFFFFFu, kId, 0, 0, 1, std::nullopt, 0, kEmpty},
    // p1..p3 rules.
    {"open_p3_zero", 1, kId, 0, 0, 0, std::nullopt, 0, kEmpty},
    {"open_p3_negative", 1, kId, 0, 0, -1, std::nullopt, 0, kEmpty},
    {"open_p1_set", 1, kId, 1, 0, 1, std::nullopt, 0, kEmpty},
    {"open_p2_set", 1, kId, 0, 1, 1, std::nullopt, 0, kEmpty},
    {"open_existing_p3_zero", 7, kId, 0, 0, 0, std::nullopt, 0, kEmpty},
    {"open_existing_p1_negative", 7, kId, -1, 0, 1, std::nullopt, 0, kEmpty},
    {"commit_p1_zero", 2, kId, 0, 1, 1, kState, 0, kEmpty},
    {"commit_p2_negative", 2, kId, 1, -1, 1, kState, 0, kEmpty},
    {"commit_p3_zero", 2, kId, 1, 1, 0, kState, 0, kEmpty},
    {"put_cache_p1_zero", 3, kId, 0, 0, 0, kCache, 0, kEmpty},
    {"put_cache_p2_set", 3, kId, 1, 1, 0, kCache, 0, kEmpty},
    {"put_cache_p3_set", 3, kId, 1, 0, 1, kCache, 0, kEmpty},
    {"clear_cache_p1_negative", 4, kId, -5, 0, 0, std::nullopt, 0, kEmpty},
    {"clear_cache_p3_set", 4, kId, 1, 0, 1, std::nullopt, 0, kEmpty},
    {"wipe_p1_set", 5, kId, 1, 0, 0, std::nullopt, 0, kEmpty},
    {"wipe_p3_set", 5, kId, 0, 0, 1, std::nullopt, 0, kEmpty},
};

// The library must report ABI version 1.
TEST(ArgumentChecks, AbiVersionIsOne) { EXPECT_EQ(sealvault().abi_version(), 1); }

TEST(ArgumentChecks, RefusedRequestsChangeNothing) {
  const std::filesystem::path root = real_root();
  // The tree two levels above the root is snapshotted, so a refused request that created or
  // changed anything near the store directories is caught by the final comparison.
  const std::vector<std::wstring> before = snapshot_tree(root.parent_path().parent_path());

  for (const ArgumentCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A nullopt identifier still passes length 64, so id_null breaks only the null-pointer rule.
    const std::uint8_t* id = c.id ? reinterpret_cast<const std::uint8_t*>(c.id->data()) : nullptr;
    const std::uint64_t id_len = c.id ? c.id->size() : 64;
    const std::uint8_t* payload = c.payload ? reinterpret_cast<const std::uint8_t*>(c.payload->data()) : nullptr;
    // The row's payload_len is used only with a null payload. For example,
    // commit_payload_null_with_length passes a null pointer with length 2.
    const std::uint64_t payload_len = c.payload ? c.payload->size() : c.payload_len;
    // An empty payload string still passes a real, non-null pointer.
    static const std::uint8_t kNothing[1] = {0};
    if (c.payload && c.payload->empty()) payload = kNothing;

    // A copy is passed so that the row's own record stays available as the expected value.
    svlt_buffer out = c.out;
    EXPECT_EQ(
        sealvault().execute(c.op, id, id_len, c.p1, c.p2, c.p3, payload, payload_len, c.null_out ? nullptr : &out),
        SVLT_E_INVALID_ARGUMENT);
    EXPECT_EQ(out.handle, c.out.handle);
    EXPECT_EQ(out.data, c.out.data);
    EXPECT_EQ(out.len, c.out.len);
  }
  // The tree is compared once after all cases, so a write by any single case fails the test.
  EXPECT_EQ(snapshot_tree(root.parent_path().parent_path()), before);
}

// Each limit of the argument rules, on both sides of its edge.
TEST(ArgumentChecks, EveryLimitHoldsAtBothEdges) {
  // The largest int64 is used to show that the upper ends of the epoch, counters and generation
  // are accepted.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // These rows go to request_args_valid directly rather than through the library, so the valid
  // rows never reach the disk.
  const struct Case {
    const char* name;
    std::uint32_t op;
    std::size_t id_length;
    std::int64_t p1, p2, p3;
    std::size_t payload_size;  // 0: no payload
    bool valid;
  } cases[] = {
      {"id 63", 1, 63, 0, 0, 1, 0, false},
      {"id 64", 1, 64, 0, 0, 1, 0, true},
      {"id 65", 1, 65, 0, 0, 1, 0, false},
      {"state payload 1", 2, 64, 1, 1, 1, 1, true},
      {"state payload 16384", 2, 64, 1, 1, 1, 16384, true},
      {"state payload 16385", 2, 64, 1, 1, 1, 16385, false},
      {"cache payload 1", 3, 64, 1, 0, 0, 1, true},
      {"cache payload 65536", 3, 64, 1, 0, 0, 65536, true},
      {"cache payload 65537", 3, 64, 1, 0, 0, 65537, false},
      {"epoch 0", 1, 64, 0, 0, 0, 0, false},
      {"epoch 1", 1, 64, 0, 0, 1, 0, true},
      {"epoch max", 7, 64, 0, 0, kMax, 0, true},
      {"commit counters 0", 2, 64, 0, 1, 1, 1, false},
      {"commit counters max", 2, 64, kMax, kMax, kMax, 1, true},
      {"generation 0", 4, 64, 0, 0, 0, 0, false},
      {"generation 1", 4, 64, 1, 0, 0, 0, true},
      {"generation max", 3, 64, kMax, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id(c.id_length, 'a');
    // Builds payload_size bytes ending in a line feed. For example, 16385 gives 16384 'p' bytes
    // and a line feed, so state rows fail only on size; cache rows get the same shape.
    const std::string payload = c.payload_size == 0 ? std::string() : std::string(c.payload_size - 1, 'p') + "\n";
    // A zeroed record, the only out value the argument rules accept.
    const svlt_buffer out{};
    zolmen::matrix_rust_platform::RequestArgs args;
    args.op = c.op;
    args.id = reinterpret_cast<const std::uint8_t*>(id.data());
    args.id_len = id.size();
    args.p1 = c.p1;
    args.p2 = c.p2;
    args.p3 = c.p3;
    // With payload_size 0, the payload fields are left as RequestArgs initialises them.
    if (!payload.empty()) {
      args.payload = reinterpret_cast<const std::uint8_t*>(payload.data());
      args.payload_len = payload.size();
    }
    args.out = &out;
    EXPECT_EQ(zolmen::matrix_rust_platform::request_args_valid(args), c.valid);
  }
}

}  // namespace
}  // namespace layout_test
