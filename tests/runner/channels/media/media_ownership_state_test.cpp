// The arbiter's state as a plain value: run-id grammar and the full
// transition table, including the states that the limit makes reachable only
// after thousands of calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "channels/media_ownership_arbiter.h"
#include "channels/uuid_text.h"
#include "field_edges.h"

namespace zolmen::channels {
namespace {

// Valid lower-case version-4 ids. Both have '4' at index 14; at index 19, kRunA has variant '9'
// and kRunB has '8'.
constexpr char kRunA[] = "0f8e2c1a-7b3d-4e5f-9a6b-1c2d3e4f5a6b";
constexpr char kRunB[] = "aa11bb22-cc33-4d44-8e55-ff6677889900";

// Distinct valid ids for filling the released set. Index 5 gives
// "00000005-0000-4000-8000-000000000000". None of them equals kRunA or kRunB, whose last groups
// are non-zero.
std::string FillerRunId(unsigned index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-000000000000", index);
  return text;
}

struct IdCase {
  const char* name;
  std::string text;
  bool valid;
};

TEST(RunIdTest, FollowsTheLowerCaseVersion4Grammar) {
  const std::string a = kRunA;
  // Valid ids cover all four accepted variant digits. The invalid ones each break one rule: case,
  // length, version, variant, braces, dash place, a non-hex letter, or an embedded NUL that makes
  // the length 36 again.
  const std::vector<IdCase> cases = {
      {"lower-case v4", a, true},
      {"variant 8", "12345678-1234-4234-8234-123456789abc", true},
      {"variant 9", "12345678-1234-4234-9234-123456789abc", true},
      {"variant a", "12345678-1234-4234-a234-123456789abc", true},
      {"variant b", "12345678-1234-4234-b234-123456789abc", true},
      {"upper-case hex", "0F8E2C1A-7B3D-4E5F-9A6B-1C2D3E4F5A6B", false},
      {"one upper-case letter", "0f8e2c1a-7b3d-4e5f-9a6b-1c2d3e4f5a6B", false},
      {"35 characters", a.substr(0, 35), false},
      {"37 characters", a + "0", false},
      {"version 1", "0f8e2c1a-7b3d-1e5f-9a6b-1c2d3e4f5a6b", false},
      {"variant c", "0f8e2c1a-7b3d-4e5f-ca6b-1c2d3e4f5a6b", false},
      {"variant 7", "0f8e2c1a-7b3d-4e5f-7a6b-1c2d3e4f5a6b", false},
      {"braces", "{0f8e2c1a-7b3d-4e5f-9a6b-1c2d3e4f5a}", false},
      {"dash moved", "0f8e2c1a7-b3d-4e5f-9a6b-1c2d3e4f5a6b", false},
      {"non-hex letter", "0f8e2c1a-7b3d-4e5f-9a6b-1c2d3e4f5a6g", false},
      {"hex in dash place", "0f8e2c1a07b3d-4e5f-9a6b-1c2d3e4f5a6b", false},
      {"embedded NUL", std::string("0f8e2c1a-7b3d-4e5f-9a6b-1c2d3e4f5a6") + '\0', false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLowerCaseUuidV4(c.text), c.valid) << c.name;
  }
}

TEST(RunIdTest, EveryGroupAndCharacterRangeIsCheckedAtBothEnds) {
  using test_support::CharactersAt;
  const std::string valid = kRunA;
  // Each entry names a field with its start index, its length and a character that field must
  // refuse. 'g' sits just past the hex letters; '0' is a hex digit placed where only '-' is
  // allowed.
  std::vector<test_support::TextVariant> refused =
      test_support::BadCharacterAtFieldEdges(valid, {{"group_1", 0, 8, 'g'},
                                                     {"dash_1", 8, 1, '0'},
                                                     {"group_2", 9, 4, 'g'},
                                                     {"dash_2", 13, 1, '0'},
                                                     {"group_3", 14, 4, 'g'},
                                                     {"dash_3", 18, 1, '0'},
                                                     {"group_4", 19, 4, 'g'},
                                                     {"dash_4", 23, 1, '0'},
                                                     {"group_5", 24, 12, 'g'}});
  // The ASCII neighbours of each range ('/' and ':' around 0-9, '`' and 'g' around a-f) and the
  // upper-case letters A and F, at the first and last character.
  for (auto& v : CharactersAt(valid, "/:`gAF", {0, 35})) refused.push_back(std::move(v));
  // The version digit allows only '4'; '3' and '5' are its neighbours.
  for (auto& v : CharactersAt(valid, "35", {14})) refused.push_back(std::move(v));  // beside the version
  // The variant digit allows 8 to b; '7' and 'c' lie just outside that range.
  for (auto& v : CharactersAt(valid, "7c", {19})) refused.push_back(std::move(v));  // beside the variants
  for (const auto& v : refused) {
    SCOPED_TRACE(v.name);
    EXPECT_FALSE(IsLowerCaseUuidV4(v.text));
  }
  // Both ends of each hexadecimal range, at the first and last digit of every group.
  for (const auto& v : CharactersAt(valid, "09af", {0, 7, 9, 12, 15, 17, 20, 22, 24, 35})) {
    SCOPED_TRACE(v.name);
    EXPECT_TRUE(IsLowerCaseUuidV4(v.text));
  }
}

enum class Op { acquire, release };

struct TransitionCase {
  const char* name;
  // An empty string means nobody owns audio.
  const char* owner;  // before
  bool run_released;  // R in S before
  bool set_full;      // S holds kReleasedRunLimit entries before (R counted if released)
  Op op;
  bool accepted;
  const char* owner_after;
  bool run_released_after;
};

// The owner is copied as given, and kRunA goes into the released set first when the case says so.
// Fillers are then added until the set holds exactly kReleasedRunLimit, so a full set counts kRunA
// if it is present.
MediaOwnershipState StateFor(const TransitionCase& c) {
  MediaOwnershipState state;
  state.audio_owner_run_id = c.owner;
  if (c.run_released) state.released_run_ids.insert(kRunA);
  if (c.set_full) {
    // The loop tests the set's size, not the counter, so the final count is the limit whether or
    // not kRunA was inserted.
    for (unsigned i = 0; state.released_run_ids.size() < kReleasedRunLimit; ++i) {
      state.released_run_ids.insert(FillerRunId(i));
    }
  }
  return state;
}

// Each case applies one operation for kRunA to a fresh state. A full set blocks new runs from
// acquiring or releasing, and it also blocks the owner's release, which would have to add an
// entry. Already-released runs can still repeat their release while audio is free.
TEST(MediaOwnershipStateTest, TransitionTable) {
  // R is always run A; B stands for "another run".
  const TransitionCase cases[] = {
      {"free, new run: acquire takes audio", "", false, false, Op::acquire, true, kRunA, false},
      {"free, new run: release rejected", "", false, false, Op::release, false, "", false},
      {"free, released run: acquire rejected", "", true, false, Op::acquire, false, "", true},
      {"free, released run: release repeats", "", true, false, Op::release, true, "", true},
      {"free, full, new run: acquire rejected", "", false, true, Op::acquire, false, "", false},
      {"free, full, new run: release rejected", "", false, true, Op::release, false, "", false},
      {"free, full, released run: release repeats", "", true, true, Op::release, true, "", true},
      {"owner: acquire repeats", kRunA, false, false, Op::acquire, true, kRunA, false},
      {"owner: release frees audio", kRunA, false, false, Op::release, true, "", true},
      {"owner, full: acquire repeats", kRunA, false, true, Op::acquire, true, kRunA, false},
      {"owner, full: release rejected, still owner", kRunA, false, true, Op::release, false, kRunA, false},
      {"other owner: acquire rejected", kRunB, false, false, Op::acquire, false, kRunB, false},
      {"other owner: release rejected", kRunB, false, false, Op::release, false, kRunB, false},
      {"other owner, released run: release rejected", kRunB, true, false, Op::release, false, kRunB, true},
  };
  for (const auto& c : cases) {
    MediaOwnershipState state = StateFor(c);
    const std::size_t released_before = state.released_run_ids.size();
    const bool accepted = c.op == Op::acquire ? ApplyAcquire(state, kRunA) : ApplyRelease(state, kRunA);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_EQ(state.audio_owner_run_id, c.owner_after) << c.name;
    EXPECT_EQ(state.released_run_ids.count(kRunA) == 1, c.run_released_after) << c.name;
    // Only an accepted release of a run not yet released adds an entry. The set therefore grows by
    // at most one and, because a full set rejects such releases, never passes the limit.
    const bool grew = c.op == Op::release && c.accepted && !c.run_released;
    EXPECT_EQ(state.released_run_ids.size(), released_before + (grew ? 1 : 0)) << c.name;
    // The snapshot's owner bit must follow whether audio_owner_run_id is non-empty.
    EXPECT_EQ(SnapshotOf(state).live_kit_owns_audio, !state.audio_owner_run_id.empty()) << c.name;
  }
}

}  // namespace
}  // namespace zolmen::channels
