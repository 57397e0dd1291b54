// What a request does with the files a writer or a wipe that died leaves
// behind: a sound committed state stands, a complete pending state is
// finished, nothing unverified is adopted, and a wipe that began reads as
// wiped until a wipe completes it.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "store_fixture.h"

namespace sealvault_test {
namespace {

namespace fs = std::filesystem;

// Every store in this file uses this epoch.
constexpr std::int64_t kEpoch = 4242;

// GetFileAttributesW returns INVALID_FILE_ATTRIBUTES, which has every bit set, when it fails, so a
// path it cannot read also reports as hidden.
bool is_hidden(const fs::path& path) { return (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0; }

class RecoveryTest : public StoreTest {
 protected:
  // A live store at generation 3, and the sealed files of generations 3 and 4.
  struct Generations {
    StoreView view;
    Bytes third;
    Bytes fourth;
  };
  // Commit at 1 gives 2, cache "c3" at 2 gives 3 and is copied as third, and cache "c4" at 3 gives
  // 4 and is copied as fourth. EXPECT is used because gtest's ASSERT cannot return from a function
  // that returns a value.
  Generations two_generations(const std::string& id) {
    Generations g;
    g.view = create(id, kEpoch);
    EXPECT_EQ(vault().commit_state(id, 1, kEpoch, kEpoch, Bytes{'s', '\n'}).code, SVLT_OK);
    EXPECT_EQ(vault().put_cache(id, 2, Bytes{'c', '3'}).code, SVLT_OK);
    g.third = read_file(state_file_of(g.view));
    EXPECT_EQ(vault().put_cache(id, 3, Bytes{'c', '4'}).code, SVLT_OK);
    g.fourth = read_file(state_file_of(g.view));
    return g;
  }
};

TEST_F(RecoveryTest, ALeftOverPendingStateIsSettledOnlyFromVerifiedFiles) {
  // Each case plants a committed file (third, third with one bit flipped, or none) and a pending
  // file, then checks what open_existing answers, whether the pending file stays, and which
  // generation is served.
  enum class Committed { third, damaged_third, absent };
  enum class Pending { junk, fourth, other_store };
  struct Case {
    const char* name;
    Committed committed;
    Pending pending;
    int code;                 // of open_existing
    std::int64_t generation;  // served when code is 0
    // True when the remnant must survive the request with its bytes unchanged.
    bool pending_stays;
  };
  const Case cases[] = {
      {"sound committed file, junk remnant", Committed::third, Pending::junk, SVLT_OK, 3, false},
      {"sound committed file, newer complete remnant", Committed::third, Pending::fourth, SVLT_OK, 3, false},
      {"no committed file, complete remnant", Committed::absent, Pending::fourth, SVLT_OK, 4, false},
      {"no committed file, unfinished remnant", Committed::absent, Pending::junk, SVLT_E_NOT_FOUND, 0, true},
      {"no committed file, another store's remnant", Committed::absent, Pending::other_store, SVLT_E_NOT_FOUND, 0,
       true},
      {"damaged committed file, complete remnant", Committed::damaged_third, Pending::fourth, SVLT_E_INTEGRITY, 0,
       true},
  };

  const std::string other = new_store_id();
  // One foreign store supplies a properly sealed third-generation file that belongs to another id.
  const Generations theirs = two_generations(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_store_id();
    const Generations g = two_generations(id);
    const fs::path committed = state_file_of(g.view);
    // The remnant is planted in the store directory, beside the committed file.
    const fs::path pending = store_dir_of(g.view) / L".sealed-state.v3.pending";

    Bytes committed_bytes = g.third;
    // Flipping the low bit at offset 100 damages the committed file without changing its length.
    if (c.committed == Committed::damaged_third) committed_bytes[100] ^= 1;
    if (c.committed == Committed::absent) {
      fs::remove(committed);
    } else {
      write_file(committed, committed_bytes);
    }
    // junk is a single byte, fourth is this store's own complete next generation, and other_store
    // is the foreign store's third.
    const Bytes pending_bytes = c.pending == Pending::junk     ? Bytes{'x'}
                                : c.pending == Pending::fourth ? g.fourth
                                                               : theirs.third;
    write_file(pending, pending_bytes);

    const Reply reply = vault().open_existing(id, kEpoch);
    ASSERT_EQ(reply.code, c.code);
    // A settled remnant is gone afterward; a refused one stays with its bytes, and all five
    // requests then give the same code.
    EXPECT_EQ(fs::exists(pending), c.pending_stays);
    if (c.pending_stays) {
      EXPECT_EQ(read_file(pending), pending_bytes);
      EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), std::vector<int>(5, c.code)) << "every request alike";
      continue;
    }
    EXPECT_EQ(reply.view.generation, c.generation);
    EXPECT_EQ(reply.view.first_secret, g.view.first_secret);
    // Generation 3 means the committed file stood and the remnant was discarded; 4 means the
    // remnant took the committed file's name.
    EXPECT_EQ(read_file(committed), c.generation == 3 ? g.third : g.fourth);
    EXPECT_FALSE(is_hidden(committed));
    // The store goes on from there.
    EXPECT_EQ(vault().put_cache(id, c.generation, Bytes{'n'}).code, SVLT_OK);
  }
  // The foreign store whose file was copied still opens.
  EXPECT_EQ(vault().open_existing(other, kEpoch).code, SVLT_OK) << "the other store is untouched";
}

// A complete remnant with no committed file is promoted by the creating open too, instead of being
// replaced by a new store: the answer is generation 4 and the committed file equals the remnant.
TEST_F(RecoveryTest, AnOpenOrCreateFinishesACompleteRemnantToo) {
  const std::string id = new_store_id();
  const Generations g = two_generations(id);
  fs::remove(state_file_of(g.view));
  write_file(store_dir_of(g.view) / L".sealed-state.v3.pending", g.fourth);
  const Reply reply = vault().open_or_create(id, kEpoch);
  ASSERT_EQ(reply.code, SVLT_OK);
  EXPECT_EQ(reply.view.generation, 4);
  EXPECT_EQ(read_file(state_file_of(g.view)), g.fourth);
}

TEST_F(RecoveryTest, AWipeThatBeganReadsAsWipedUntilAWipeCompletesIt) {
  // The order matters because of the >= tests below: key_gone also has the full marker, and
  // files_gone also lacks the key.
  enum Step { torn_intent, key_gone, files_gone };
  struct Case {
    const char* name;
    Step reached;
  };
  const Case cases[] = {
      {"died while writing its pending marker", torn_intent},
      {"died after deleting the key", key_gone},
      {"died after deleting the files", files_gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_store_id();
    const Generations g = two_generations(id);
    const fs::path dir = store_dir_of(g.view);
    const std::string marker = "ZOLMEN-MATRIX-RUST-WIPED-V2\n" + id + "\n";
    const Bytes full(marker.begin(), marker.end());

    // torn_intent writes only the first 10 bytes of the marker, as if the write stopped partway.
    write_file(dir / L".wiped.v3.pending", c.reached == torn_intent ? Bytes(full.begin(), full.begin() + 10) : full);
    if (c.reached >= key_gone) {
      ASSERT_TRUE(delete_store_key(id));
    }
    if (c.reached >= files_gone) {
      fs::remove_all(g.view.state_dir);
      fs::remove_all(g.view.cache_dir);
      fs::remove(state_file_of(g.view));
    }

    // Never absent, never damaged: wiped.
    EXPECT_EQ(codes_of_every_request(id, 4, kEpoch), std::vector<int>(5, SVLT_E_WIPED));

    // The completing wipe leaves exactly two entries in the store directory, and the final marker
    // holds the full marker text and is not hidden.
    ASSERT_EQ(vault().wipe(id), SVLT_OK);
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Sorting makes the comparison independent of the directory's enumeration order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L".fence.v3", L"wiped.v3"}));
    EXPECT_EQ(read_file(dir / L"wiped.v3"), full);
    EXPECT_FALSE(is_hidden(dir / L"wiped.v3"));
    EXPECT_FALSE(store_key_exists(id));
    EXPECT_EQ(codes_of_every_request(id, 4, kEpoch), std::vector<int>(5, SVLT_E_WIPED));
  }
}

}  // namespace
}  // namespace sealvault_test
