// The result-buffer table: 64 entries at most, handles from 1, results that
// never move, and the exact rules of freeing.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "buffer_table.h"
#include "freed_memory_check.h"
#include "layout_test_support.h"
#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Registers, writes some bytes and publishes, as a request does.
svlt_buffer publish_result(BufferTable& table, std::uint8_t fill, std::size_t size) {
  // Follows a request's steps: register an entry, fill its still-unpublished bytes, then publish
  // it into a zeroed out record.
  const std::uint64_t handle = table.register_buffer();
  SecureBytes* bytes = table.unpublished_bytes(handle);
  EXPECT_NE(bytes, nullptr);
  bytes->assign(size, fill);
  svlt_buffer out{};
  EXPECT_TRUE(table.publish(handle, out));
  return out;
}

// Registration signals busy by throwing; code_of turns that into its code, 3.
int busy_code_of_registration(BufferTable& table) {
  return layout_test::code_of([&] { (void)table.register_buffer(); });
}

// The table allows 64 held results; handles count up from 1.
TEST(BufferTable, HandlesStartAtOneAndSixtyFourEntriesThenBusy) {
  BufferTable table;
  std::vector<svlt_buffer> held;
  for (int i = 0; i < 64; ++i) held.push_back(publish_result(table, static_cast<std::uint8_t>(i), 112));
  EXPECT_EQ(held.front().handle, 1u);
  EXPECT_EQ(held.back().handle, 64u);
  EXPECT_EQ(busy_code_of_registration(table), 3);

  // Freeing one makes room again; the counter does not reuse the old handle.
  ASSERT_EQ(table.free(&held[10]), 0);
  // The new handle is 65, not held[10]'s old handle, because the counter only goes up.
  const svlt_buffer next = publish_result(table, 0xAA, 112);
  EXPECT_EQ(next.handle, 65u);
}

// A registered but unpublished entry takes room in the table. A record that guesses its handle and
// bytes is refused with 1 and left as it was.
TEST(BufferTable, UnpublishedEntriesCountAndCannotBeFreed) {
  BufferTable table;
  const std::uint64_t handle = table.register_buffer();
  SecureBytes* bytes = table.unpublished_bytes(handle);
  ASSERT_NE(bytes, nullptr);
  bytes->assign(112, 7);
  svlt_buffer guess{handle, bytes->data(), bytes->size()};
  EXPECT_EQ(table.free(&guess), 1);
  EXPECT_EQ(guess.handle, handle);

  // After drop the entry is gone, so publish fails and the out record stays zeroed.
  table.drop(handle);
  EXPECT_EQ(table.unpublished_bytes(handle), nullptr);
  svlt_buffer out{};
  EXPECT_FALSE(table.publish(handle, out));
  EXPECT_EQ(out.handle, 0u);
}

TEST(BufferTable, RegistrationFailsWhenTheCounterIsExhausted) {
  // The constructor argument sets the next handle. Max minus 1 is handed out once, and the
  // following registration is busy rather than handing out the maximum.
  BufferTable table(std::numeric_limits<std::uint64_t>::max() - 1);
  const svlt_buffer last = publish_result(table, 1, 112);
  EXPECT_EQ(last.handle, std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(busy_code_of_registration(table), 3);
}

TEST(BufferTable, FreeRules) {
  BufferTable table;
  // A null record is refused with 1, while a zeroed record is accepted as a no-op.
  EXPECT_EQ(table.free(nullptr), 1);
  svlt_buffer empty{};
  EXPECT_EQ(table.free(&empty), 0);

  svlt_buffer result = publish_result(table, 5, 300);
  const svlt_buffer stale = result;

  struct Case {
    const char* name;
    svlt_buffer record;
  } const wrong[] = {
      {"unknown handle", {result.handle + 100, result.data, result.len}},
      {"other data", {result.handle, result.data + 1, result.len}},
      {"other length", {result.handle, result.data, result.len - 1}},
      {"handle only", {result.handle, nullptr, 0}},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.name);
    svlt_buffer record = c.record;
    EXPECT_EQ(table.free(&record), 1);
    EXPECT_EQ(record.handle, c.record.handle);  // refused records stay as they were
  }

  // Only the exact record is freed, and freeing zeroes all three of its fields.
  EXPECT_EQ(table.free(&result), 0);
  EXPECT_EQ(result.handle, 0u);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.len, 0u);
  EXPECT_EQ(table.free(&result), 0);  // already zeroed

  svlt_buffer copy = stale;
  // A copy taken before the free is refused because its handle is no longer in the table.
  EXPECT_EQ(table.free(&copy), 1);
}

// A 213104-byte result, the size the next test resizes to, keeps its bytes while 63 other results
// fill the table to 64 and are then freed.
TEST(BufferTable, DataStaysInPlaceWhileOthersComeAndGo) {
  BufferTable table;
  const svlt_buffer kept = publish_result(table, 0x5C, 213104);
  std::vector<svlt_buffer> others;
  for (int i = 0; i < 63; ++i) others.push_back(publish_result(table, 0x11, 1000));
  for (auto& other : others) ASSERT_EQ(table.free(&other), 0);

  for (std::uint64_t i = 0; i < kept.len; ++i) ASSERT_EQ(kept.data[i], 0x5C);
  svlt_buffer record = kept;
  EXPECT_EQ(table.free(&record), 0);
}

// A fresh entry's capacity is at least kReservedBytes, so resizing it to 213104 keeps the same
// data pointer.
TEST(BufferTable, LargestResultFitsTheReservation) {
  BufferTable table;
  const std::uint64_t handle = table.register_buffer();
  SecureBytes* bytes = table.unpublished_bytes(handle);
  ASSERT_NE(bytes, nullptr);
  const std::uint8_t* before = bytes->data();
  EXPECT_GE(bytes->capacity(), BufferTable::kReservedBytes);
  bytes->resize(213104);
  EXPECT_EQ(bytes->data(), before);
  table.drop(handle);
}

// Freed by the caller, dropped after a failed request, or left to the
// library's unload: the bytes never go back to the heap unzeroed.
TEST(BufferTable, EveryRemovalZeroesTheResult) {
  // Marker text written into each result so the watch can look for it in freed memory.
  static constexpr char kMarker[] = "BufferTableResultMarker";
  auto write_marked = [](BufferTable& table) {
    const std::uint64_t handle = table.register_buffer();
    SecureBytes* bytes = table.unpublished_bytes(handle);
    EXPECT_NE(bytes, nullptr);
    bytes->assign(kMarker, kMarker + sizeof kMarker);
    // Pads each result to 4096 bytes.
    bytes->resize(4096, 0x42);
    return handle;
  };
  test_support::FreedMemoryWatch watch;
  watch.WatchText(kMarker);
  {
    BufferTable table;
    svlt_buffer freed{};
    ASSERT_TRUE(table.publish(write_marked(table), freed));
    EXPECT_EQ(table.free(&freed), 0);
    table.drop(write_marked(table));
    svlt_buffer kept{};
    ASSERT_TRUE(table.publish(write_marked(table), kept));
    (void)write_marked(table);  // registered, never published
  }
  // Requires the watch to report scanned blocks, so the test cannot pass with nothing examined.
  EXPECT_GT(watch.ScannedBlocks(), 0u);
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
