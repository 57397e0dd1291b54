// The life of a store through the library's exported functions: creation,
// the write-once state payload, cache replacement, counter conflicts, the
// read-only open and the wipe.
#include <cstring>
#include <filesystem>

#include "store_fixture.h"

namespace sealvault_test {
namespace {

namespace fs = std::filesystem;

// Every store in this file uses this epoch. The conflict cases get their mismatching epochs from
// it by adding or subtracting one.
constexpr std::int64_t kEpoch = 1000;

// Copies the characters without the terminating zero, so text("state\n") is six bytes.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The byte pattern is fixed, so two calls compare equal; each byte is i * 31 + 7 cut to eight bits
// (i = 0 gives 7, i = 9 gives 286 - 256 = 30), so a cut or shifted cache would not compare equal.
Bytes big_cache() {
  Bytes bytes(64 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

using LifecycleTest = StoreTest;

// Checks a fresh store's view, directory layout, key and sealed-file header, then checks that
// opening it again changes nothing.
TEST_F(LifecycleTest, NewStoreStartsAtGenerationOneWithFreshSecretsAndItsDirectories) {
  const std::string id = new_store_id();
  const StoreView view = create(id, kEpoch);
  EXPECT_EQ(view.generation, 1);
  EXPECT_EQ(view.origin_epoch, kEpoch);
  EXPECT_EQ(view.binding_epoch, kEpoch);
  EXPECT_TRUE(view.state_payload.empty());
  EXPECT_TRUE(view.cache_payload.empty());
  ASSERT_EQ(view.first_secret.size(), 32u);
  ASSERT_EQ(view.second_secret.size(), 32u);
  EXPECT_NE(view.first_secret, view.second_secret);
  EXPECT_NE(view.first_secret, Bytes(32, 0));

  // Expected layout: a directory named after the id holds the state and cache subdirectories, and
  // store_dir_of is the parent of state_dir.
  EXPECT_TRUE(view.state_dir.is_absolute());
  EXPECT_EQ(view.state_dir.filename(), fs::path(L"state"));
  EXPECT_EQ(view.cache_dir.filename(), fs::path(L"cache"));
  EXPECT_EQ(view.cache_dir.parent_path(), store_dir_of(view));
  EXPECT_EQ(store_dir_of(view).filename().string(), id);
  EXPECT_TRUE(fs::is_directory(view.state_dir));
  EXPECT_TRUE(fs::is_directory(view.cache_dir));
  EXPECT_TRUE(fs::is_regular_file(state_file_of(view)));

  // A 3,072-bit key that allows no export wraps the record secret: 384 bytes.
  unsigned long length = 0;
  // Starts at 1 so that a read that never set it fails the zero check below.
  unsigned long export_policy = 1;
  ASSERT_TRUE(store_key_properties(id, length, export_policy));
  EXPECT_EQ(length, 3072u);
  EXPECT_EQ(export_policy, 0u);
  const Bytes file_bytes = read_file(state_file_of(view));
  // The file must be longer than the fixed part plus the 384-byte wrapped secret and must begin
  // with the 8-byte tag checked next.
  ASSERT_GT(file_bytes.size(), 84u + 384u);
  EXPECT_EQ(std::memcmp(file_bytes.data(), "ZLMMRW03", 8), 0);
  // Bytes 44..47 form a little-endian 32-bit value, low byte first, and it must equal the 384-byte
  // wrapped length.
  EXPECT_EQ(file_bytes[44] | file_bytes[45] << 8 | file_bytes[46] << 16 | file_bytes[47] << 24, 384);

  // Another store gets other secrets.
  const StoreView other = create(new_store_id(), kEpoch);
  EXPECT_NE(other.first_secret, view.first_secret);
  EXPECT_NE(other.second_secret, view.second_secret);

  // Opening again reads the same state back and rewrites nothing.
  const Bytes file = read_file(state_file_of(view));
  // Both the creating open and the read-only open are tried; on a live store neither one moves the
  // generation or changes the secrets or paths.
  for (const Reply& again : {vault().open_or_create(id, kEpoch), vault().open_existing(id, kEpoch)}) {
    ASSERT_EQ(again.code, SVLT_OK);
    EXPECT_EQ(again.view.generation, 1);
    EXPECT_EQ(again.view.first_secret, view.first_secret);
    EXPECT_EQ(again.view.second_secret, view.second_secret);
    EXPECT_EQ(again.view.state_dir, view.state_dir);
  }
  // Comparing with the bytes taken before both opens shows that neither open rewrote the sealed
  // file.
  EXPECT_EQ(read_file(state_file_of(view)), file);
}

// Each successful write takes the current generation and returns one more: commit at 1 gives 2,
// put_cache at 2 gives 3, put_cache at 3 gives 4, and clear_cache at 4 gives 5.
TEST_F(LifecycleTest, WritesMoveTheGenerationAndKeepWhatTheyDoNotChange) {
  const std::string id = new_store_id();
  const StoreView created = create(id, kEpoch);

  const Reply committed = vault().commit_state(id, 1, kEpoch, kEpoch, text("state\n"));
  ASSERT_EQ(committed.code, SVLT_OK);
  EXPECT_EQ(committed.view.generation, 2);
  EXPECT_EQ(committed.view.state_payload, text("state\n"));
  EXPECT_TRUE(committed.view.cache_payload.empty());

  // The state payload is written once.
  EXPECT_EQ(vault().commit_state(id, 2, kEpoch, kEpoch, text("again\n")).code, SVLT_E_CONFLICT);

  // The cache write keeps the state payload committed before it.
  const Reply cached = vault().put_cache(id, 2, big_cache());
  ASSERT_EQ(cached.code, SVLT_OK);
  EXPECT_EQ(cached.view.generation, 3);
  EXPECT_EQ(cached.view.cache_payload, big_cache());
  EXPECT_EQ(cached.view.state_payload, text("state\n"));

  // A second put replaces the whole cache instead of appending to it: the 64 KiB payload becomes
  // the five bytes of "small".
  const Reply replaced = vault().put_cache(id, 3, text("small"));
  ASSERT_EQ(replaced.code, SVLT_OK);
  EXPECT_EQ(replaced.view.generation, 4);
  EXPECT_EQ(replaced.view.cache_payload, text("small"));

  const Reply cleared = vault().clear_cache(id, 4);
  ASSERT_EQ(cleared.code, SVLT_OK);
  EXPECT_EQ(cleared.view.generation, 5);
  EXPECT_TRUE(cleared.view.cache_payload.empty());

  // The read-only open serves the last generation from disk, so the writes above were stored and
  // not only echoed back.
  const Reply reopened = vault().open_existing(id, kEpoch);
  ASSERT_EQ(reopened.code, SVLT_OK);
  EXPECT_EQ(reopened.view.generation, 5);
  EXPECT_EQ(reopened.view.state_payload, text("state\n"));
  EXPECT_TRUE(reopened.view.cache_payload.empty());
  // The secrets and epochs fixed at creation carry through every kind of write.
  for (const StoreView* v : {&committed.view, &cached.view, &cleared.view, &reopened.view}) {
    EXPECT_EQ(v->first_secret, created.first_secret);
    EXPECT_EQ(v->second_secret, created.second_secret);
    EXPECT_EQ(v->origin_epoch, kEpoch);
    EXPECT_EQ(v->binding_epoch, kEpoch);
  }
}

// One cache write leaves the store at generation 2. Each case below is wrong in exactly one value
// (epoch, generation, origin or binding) and must answer conflict with the file left
// byte-identical.
TEST_F(LifecycleTest, CounterMismatchesAnswerConflictAndLeaveTheFileUntouched) {
  const std::string id = new_store_id();
  const StoreView view = create(id, kEpoch);
  ASSERT_EQ(vault().put_cache(id, 1, text("c")).code, SVLT_OK);  // now generation 2
  const fs::path file = state_file_of(view);
  const Bytes before = read_file(file);

  // Captureless lambdas convert to plain function pointers, so the table can hold them directly.
  struct Case {
    const char* name;
    Reply (*request)(const std::string&);
  };
  const Case cases[] = {
      {"open_or_create, other epoch", [](const std::string& s) { return Vault::get().open_or_create(s, kEpoch + 1); }},
      {"open_existing, other epoch", [](const std::string& s) { return Vault::get().open_existing(s, kEpoch - 1); }},
      {"commit, stale generation",
       [](const std::string& s) { return Vault::get().commit_state(s, 1, kEpoch, kEpoch, text("x\n")); }},
      {"commit, future generation",
       [](const std::string& s) { return Vault::get().commit_state(s, 3, kEpoch, kEpoch, text("x\n")); }},
      {"commit, other origin",
       [](const std::string& s) { return Vault::get().commit_state(s, 2, kEpoch + 1, kEpoch, text("x\n")); }},
      {"commit, other binding",
       [](const std::string& s) { return Vault::get().commit_state(s, 2, kEpoch, kEpoch + 1, text("x\n")); }},
      {"put_cache, stale generation", [](const std::string& s) { return Vault::get().put_cache(s, 1, text("y")); }},
      {"clear_cache, stale generation", [](const std::string& s) { return Vault::get().clear_cache(s, 1); }},
      {"clear_cache, future generation", [](const std::string& s) { return Vault::get().clear_cache(s, 9); }},
  };
  for (const Case& c : cases) {
    // The file is compared after each case, not only at the end, so any rewrite is tied to the
    // case that made it.
    EXPECT_EQ(c.request(id).code, SVLT_E_CONFLICT) << c.name;
    EXPECT_EQ(read_file(file), before) << c.name;
  }
  // After all the refusals the store still serves generation 2 and the cache "c" written before
  // them.
  const Reply after = vault().open_existing(id, kEpoch);
  ASSERT_EQ(after.code, SVLT_OK);
  EXPECT_EQ(after.view.generation, 2);
  EXPECT_EQ(after.view.cache_payload, text("c"));
}

TEST_F(LifecycleTest, OpenExistingCreatesAndRepairsNothing) {
  // A store that was never created.
  const std::string absent = new_store_id();
  const std::string id = new_store_id();
  const StoreView view = create(id, kEpoch);
  // A store that was never created would have its directory beside the live one, under the same
  // parent.
  const fs::path absent_dir = store_dir_of(view).parent_path() / absent;
  EXPECT_EQ(vault().open_existing(absent, kEpoch).code, SVLT_E_NOT_FOUND);
  EXPECT_FALSE(fs::exists(absent_dir));
  EXPECT_FALSE(store_key_exists(absent));

  // A live store missing its cache directory stays that way.
  fs::remove(view.cache_dir);
  // With its cache directory gone, the read-only open answers not found and does not recreate the
  // directory.
  EXPECT_EQ(vault().open_existing(id, kEpoch).code, SVLT_E_NOT_FOUND);
  EXPECT_FALSE(fs::exists(view.cache_dir));
  // The creating open repairs it without touching the sealed state.
  const Bytes before = read_file(state_file_of(view));
  // open_or_create brings back only the cache directory; the sealed file must keep the bytes taken
  // just before.
  EXPECT_EQ(vault().open_or_create(id, kEpoch).code, SVLT_OK);
  EXPECT_TRUE(fs::is_directory(view.cache_dir));
  EXPECT_EQ(read_file(state_file_of(view)), before);
  EXPECT_EQ(vault().open_existing(id, kEpoch).code, SVLT_OK);
}

// A wipe removes the key and the sealed file; after it, all five requests answer wiped whatever
// generation they carry.
TEST_F(LifecycleTest, AWipedStoreRefusesEveryRequestButWipe) {
  const std::string id = new_store_id();
  const StoreView view = create(id, kEpoch);
  ASSERT_EQ(vault().commit_state(id, 1, kEpoch, kEpoch, text("s\n")).code, SVLT_OK);
  ASSERT_EQ(vault().wipe(id), SVLT_OK);
  EXPECT_FALSE(store_key_exists(id));
  EXPECT_FALSE(fs::exists(state_file_of(view)));
  // Generation 1 is stale and 2 was current before the wipe; neither gets anything but wiped.
  for (std::int64_t generation : {1, 2}) {
    EXPECT_EQ(codes_of_every_request(id, generation, kEpoch), std::vector<int>(5, SVLT_E_WIPED));
  }
  // A second wipe also succeeds and leaves the store wiped, so wipe can be repeated.
  EXPECT_EQ(vault().wipe(id), SVLT_OK);
  EXPECT_EQ(codes_of_every_request(id, 2, kEpoch), std::vector<int>(5, SVLT_E_WIPED));

  // Wiping a store that never existed leaves it wiped as well.
  const std::string never = new_store_id();
  // Wiping an id that has no store marks it too: even open_or_create then answers wiped instead of
  // creating the store.
  ASSERT_EQ(vault().wipe(never), SVLT_OK);
  EXPECT_EQ(codes_of_every_request(never, 1, kEpoch), std::vector<int>(5, SVLT_E_WIPED));
}

}  // namespace
}  // namespace sealvault_test
