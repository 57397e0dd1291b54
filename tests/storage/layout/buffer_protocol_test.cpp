// The output-buffer protocol through the library: results held by the
// caller count against the table, free rules, and the result's size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layout_test_support.h"

namespace layout_test {
namespace {

// The epoch passed as p3. For a new store, the result holds it at offsets 32 and 40.
constexpr std::int64_t kEpoch = 7;

// Copies the value from the byte offset with memcpy, which needs no alignment, and reads it in
// host byte order.
std::uint32_t u32_at(const svlt_buffer& b, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, b.data + offset, sizeof(value));
  return value;
}

std::uint64_t u64_at(const svlt_buffer& b, std::size_t offset) {
  std::uint64_t value = 0;
  std::memcpy(&value, b.data + offset, sizeof(value));
  return value;
}

// Converts the path to UTF-8 in two calls: the first returns the size and the second fills the
// string. The result is compared with the path lengths the library writes.
std::string utf8_of(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// Checks the result layout: a 112-byte header followed by the state and cache directory paths,
// concatenated with no separator. Their lengths are at offsets 12 and 16, the value 1 at offset
// 24, and the 32 bytes at 48 must differ from those at 80.
TEST(BufferProtocol, NewStoreResultIsHeaderAndTwoPaths) {
  ScopedStore store;
  svlt_buffer out{};
  ASSERT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, kEpoch, &out), SVLT_OK);
  ASSERT_NE(out.handle, 0u);

  const std::string state_dir = utf8_of(store.dir() / L"state");
  const std::string cache_dir = utf8_of(store.dir() / L"cache");
  ASSERT_EQ(out.len, 112u + state_dir.size() + cache_dir.size());
  EXPECT_EQ(u32_at(out, 0), 1u);
  EXPECT_EQ(u32_at(out, 4), 0u);
  EXPECT_EQ(u32_at(out, 8), 0u);
  EXPECT_EQ(u32_at(out, 12), state_dir.size());
  EXPECT_EQ(u32_at(out, 16), cache_dir.size());
  EXPECT_EQ(u32_at(out, 20), 0u);
  EXPECT_EQ(u64_at(out, 24), 1u);
  EXPECT_EQ(u64_at(out, 32), static_cast<std::uint64_t>(kEpoch));
  EXPECT_EQ(u64_at(out, 40), static_cast<std::uint64_t>(kEpoch));
  EXPECT_NE(std::memcmp(out.data + 48, out.data + 80, 32), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data) + 112, out.len - 112), state_dir + cache_dir);

  EXPECT_EQ(sealvault().buffer_free(&out), SVLT_OK);
}

TEST(BufferProtocol, FreeOnceThenZeroedRecordAndStaleCopy) {
  ScopedStore store;
  svlt_buffer out{};
  ASSERT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, kEpoch, &out), SVLT_OK);
  // A copy of the published record taken before it is freed. Once the handle has left the table,
  // freeing this copy must be refused.
  const svlt_buffer stale = out;

  EXPECT_EQ(sealvault().buffer_free(&out), SVLT_OK);
  EXPECT_EQ(out.handle, 0u);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);
  // Freeing the zeroed record again is accepted.
  EXPECT_EQ(sealvault().buffer_free(&out), SVLT_OK);

  svlt_buffer copy = stale;
  EXPECT_EQ(sealvault().buffer_free(&copy), SVLT_E_INVALID_ARGUMENT);
  EXPECT_EQ(sealvault().buffer_free(nullptr), SVLT_E_INVALID_ARGUMENT);
}

// Each of the 64 results held at once takes an entry in the table. The next request is answered
// busy before it touches the disk.
TEST(BufferProtocol, SixtyFourHeldResultsMakeTheNextRequestBusy) {
  ScopedStore store;
  std::vector<svlt_buffer> held(64);
  for (svlt_buffer& result : held)
    ASSERT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, kEpoch, &result), SVLT_OK);

  const std::vector<std::wstring> tree_before = snapshot_tree(store.dir());
  const std::string record_before = read_file(store.dir() / L"sealed-state.v3");

  // Also a request that would otherwise create a new store.
  ScopedStore untouched;
  svlt_buffer out{};
  EXPECT_EQ(request(SVLT_OP_OPEN_OR_CREATE, untouched.id(), 0, 0, kEpoch, &out), SVLT_E_BUSY);
  EXPECT_EQ(request(SVLT_OP_OPEN_EXISTING, store.id(), 0, 0, kEpoch, &out), SVLT_E_BUSY);
  EXPECT_EQ(out.handle, 0u);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);
  EXPECT_EQ(snapshot_tree(store.dir()), tree_before);
  EXPECT_EQ(read_file(store.dir() / L"sealed-state.v3"), record_before);
  EXPECT_FALSE(std::filesystem::exists(untouched.dir()));

  // Freeing one result zeroes held[20] and frees an entry, so the next request succeeds and
  // publishes into that same record.
  ASSERT_EQ(sealvault().buffer_free(&held[20]), SVLT_OK);
  EXPECT_EQ(request(SVLT_OP_OPEN_EXISTING, store.id(), 0, 0, kEpoch, &held[20]), SVLT_OK);

  // Every held result is freed, including held[20]'s new one.
  for (svlt_buffer& result : held) EXPECT_EQ(sealvault().buffer_free(&result), SVLT_OK);
}

}  // namespace
}  // namespace layout_test
