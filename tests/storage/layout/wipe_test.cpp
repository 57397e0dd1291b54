// Wiping a store through the library: what is removed, what stays, and the
// exact marker.
#include <gtest/gtest.h>

#include <functional>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_key.h"
#include "store_layout.h"

namespace layout_test {
namespace {

using zolmen::matrix_rust_platform::derive_paths;
using zolmen::matrix_rust_platform::KeyOpen;
using zolmen::matrix_rust_platform::open_store_key;
using zolmen::matrix_rust_platform::StorePaths;

const std::vector<std::wstring> kWipedListing = {L".fence.v3", L"wiped.v3"};

std::string expected_marker(const std::string& id) { return "ZOLMEN-MATRIX-RUST-WIPED-V2\n" + id + "\n"; }

TEST(Wipe, AbsentStoreGetsFenceAndExactMarker) {
  ScopedStore store;
  svlt_buffer out{};
  ASSERT_EQ(request(SVLT_OP_WIPE, store.id(), 0, 0, 0, &out), SVLT_OK);
  EXPECT_EQ(out.handle, 0u);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);

  EXPECT_EQ(list_names(store.dir()), kWipedListing);
  const DWORD attributes = ::GetFileAttributesW((store.dir() / L"wiped.v3").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY), 0u) << "the marker is a plain file";
  const std::string marker = read_file(store.dir() / L"wiped.v3");
  EXPECT_EQ(marker.size(), 93u);
  EXPECT_EQ(marker, expected_marker(store.id()));

  // A wiped store refuses every other request.
  EXPECT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, 1, &out), SVLT_E_WIPED);
  EXPECT_EQ(request(SVLT_OP_OPEN_EXISTING, store.id(), 0, 0, 1, &out), SVLT_E_WIPED);
  EXPECT_EQ(out.handle, 0u);
}

TEST(Wipe, SecondWipeKeepsTheExistingMarker) {
  ScopedStore store;
  ASSERT_EQ(wipe(store.id()), SVLT_OK);
  // The marker is never read back or rewritten: changed content survives.
  write_file(store.dir() / L"wiped.v3", "kept");
  ASSERT_EQ(wipe(store.id()), SVLT_OK);
  EXPECT_EQ(read_file(store.dir() / L"wiped.v3"), "kept");
  EXPECT_EQ(list_names(store.dir()), kWipedListing);
}

TEST(Wipe, RemovesLeftOversStateAndCacheTrees) {
  ScopedStore store;
  const std::filesystem::path dir = store.dir();
  std::filesystem::create_directories(dir / L"state" / L"db" / L"deeper");
  std::filesystem::create_directories(dir / L"cache" / L"media");
  write_file(dir / L"state" / L"db" / L"deeper" / L"a.sqlite", "a");
  write_file(dir / L"state" / L"top", "t");
  write_file(dir / L"cache" / L"media" / L"b.bin", "b");
  write_file(dir / L"sealed-state.v3", "old record");
  write_file(dir / L".sealed-state.v3.pending", "half written");
  write_file(dir / L".wiped.v3.pending", "half written");

  // The marker's pending file means a wipe began: the store reads as wiped.
  svlt_buffer out{};
  EXPECT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, 1, &out), SVLT_E_WIPED);

  ASSERT_EQ(wipe(store.id()), SVLT_OK);
  EXPECT_EQ(list_names(dir), kWipedListing);
  EXPECT_EQ(read_file(dir / L"wiped.v3"), expected_marker(store.id()));
}

// A wipe that stops after the store's key is gone (another program holds a
// file of the state tree open without delete sharing) has already left the
// marker's pending file: every request reads the store as wiped, and the
// next wipe completes the work.
TEST(Wipe, AWipeCutShortAfterTheKeyWentLeavesTheStoreWiped) {
  ScopedStore store;
  const std::filesystem::path dir = store.dir();
  svlt_buffer out{};
  ASSERT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, 1, &out), SVLT_OK);
  EXPECT_EQ(sealvault().buffer_free(&out), SVLT_OK);
  std::filesystem::create_directories(dir / L"state");
  write_file(dir / L"state" / L"held.sqlite", "held");
  const HANDLE held = ::CreateFileW((dir / L"state" / L"held.sqlite").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(wipe(store.id()), SVLT_E_IO);
  const StorePaths paths = derive_paths(real_root(), store.id());
  EXPECT_FALSE(open_store_key(paths, KeyOpen::non_strict)) << "the wipe stopped after the key was deleted";
  EXPECT_TRUE(std::filesystem::exists(dir / L".wiped.v3.pending"));
  EXPECT_FALSE(std::filesystem::exists(dir / L"wiped.v3"));
  struct Case {
    const char* what;
    std::uint32_t op;
    std::int64_t p1, p2, p3;
    std::string payload;
  };
  const Case requests[] = {
      {"open or create", SVLT_OP_OPEN_OR_CREATE, 0, 0, 1, ""},    {"open existing", SVLT_OP_OPEN_EXISTING, 0, 0, 1, ""},
      {"commit state", SVLT_OP_COMMIT_STATE, 1, 1, 1, "state\n"}, {"put cache", SVLT_OP_PUT_CACHE, 1, 0, 0, "cache"},
      {"clear cache", SVLT_OP_CLEAR_CACHE, 1, 0, 0, ""},
  };
  for (const Case& c : requests) {
    SCOPED_TRACE(c.what);
    svlt_buffer result{};
    EXPECT_EQ(request(c.op, store.id(), c.p1, c.p2, c.p3, &result, c.payload), SVLT_E_WIPED);
  }

  ::CloseHandle(held);
  ASSERT_EQ(wipe(store.id()), SVLT_OK);
  EXPECT_EQ(list_names(dir), kWipedListing);
  EXPECT_EQ(read_file(dir / L"wiped.v3"), expected_marker(store.id()));
}

TEST(Wipe, RefusesAMarkerThatIsNotAPlainFile) {
  ScopedStore store;
  std::filesystem::create_directories(store.dir() / L"wiped.v3");
  EXPECT_EQ(wipe(store.id()), SVLT_E_INTEGRITY);
  std::filesystem::remove(store.dir() / L"wiped.v3");
}

}  // namespace
}  // namespace layout_test
