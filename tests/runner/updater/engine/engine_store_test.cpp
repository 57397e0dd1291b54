// The engine's durable store without an origin: the high water's rules, a
// record that survives a restart, records that are refused and kept, the
// remote wipe and the files a dead writer left.
#include <gtest/gtest.h>

#include <windows.h>
#include <dpapi.h>

#include <functional>
#include <memory>
#include <string>

#include "engine_test_support.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;

class EngineStoreTest : public ::testing::Test {
 protected:
  // Each call builds a new engine on the same store. Tests use this for a restart, for a second
  // engine sharing the record, or for an engine that reads a replaced file.
  std::unique_ptr<WebsiteUpdateEngine> Engine() {
    return std::make_unique<WebsiteUpdateEngine>(TestConfiguration(store_));
  }
  // Uses EXPECT rather than ASSERT, so a failed read is recorded and the test continues with
  // whatever value high holds.
  HighWater Read(WebsiteUpdateEngine& engine) {
    HighWater high;
    EXPECT_EQ(engine.ReadHighWater(high).code, result_code::kOk);
    return high;
  }
  // Checks Recover against expected_code and returns the state either way, so callers can inspect
  // the phase.
  DurableState Recovered(WebsiteUpdateEngine& engine, std::uint32_t expected_code = result_code::kOk) {
    DurableState state;
    EXPECT_EQ(engine.Recover(state).code, expected_code);
    return state;
  }

  ScratchStore store_;
};

TEST_F(EngineStoreTest, AFreshStoreHasNoFloorUntilTheFirstAdvanceSetsIt) {
  auto engine = Engine();
  // A fresh store reports an empty release id and sequence 0, not an error.
  const HighWater none = Read(*engine);
  EXPECT_TRUE(none.release_id.empty());
  EXPECT_EQ(none.sequence, 0u);
  EXPECT_EQ(Recovered(*engine).phase, durable_phase::kAbsent);
  // Whatever expected says: nothing is stored that it could name.
  EXPECT_EQ(engine->CompareAndAdvanceHighWater(Floor(40), Floor(5)).code, result_code::kOk);
  const HighWater floor = Read(*engine);
  EXPECT_EQ(floor.release_id, L"rel_5");
  EXPECT_EQ(floor.sequence, 5u);
  // The manifest hash is stored along with the release id and the sequence.
  EXPECT_EQ(floor.manifest_sha256, Floor(5).manifest_sha256);
  // The folder holds the record alone.
  EXPECT_EQ(store_.Files(), std::vector<std::wstring>{kControlFileName});
}

TEST_F(EngineStoreTest, TheFloorMovesOnlyFromExactlyItselfToAHigherSequence) {
  auto engine = Engine();
  ASSERT_EQ(engine->CompareAndAdvanceHighWater(Floor(1), Floor(5)).code, result_code::kOk);
  // Each case changes the valid pair (expected Floor(5), next Floor(6)) in exactly one way. The
  // floor moves only when expected matches all three stored fields and next has a higher sequence.
  const std::pair<const char*, std::function<void(HighWater&, HighWater&)>> refused[] = {
      {"expected names another release", [](HighWater& e, HighWater&) { e.release_id = L"rel_X"; }},
      {"expected names another sequence", [](HighWater& e, HighWater&) { e.sequence = 4; }},
      {"expected names another manifest", [](HighWater& e, HighWater&) { e.manifest_sha256[63] = L'0'; }},
      {"next is the same sequence", [](HighWater&, HighWater& n) { n = Floor(5); }},
      {"next is lower", [](HighWater&, HighWater& n) { n = Floor(4); }},
      {"next is the same sequence, another release", [](HighWater&, HighWater& n) { n.sequence = 5; }},
      {"expected and next swapped", [](HighWater& e, HighWater& n) { std::swap(e, n); }},
  };
  for (const auto& [name, change] : refused) {
    SCOPED_TRACE(name);
    HighWater expected = Floor(5);
    HighWater next = Floor(6);
    change(expected, next);
    EXPECT_EQ(engine->CompareAndAdvanceHighWater(expected, next).code, result_code::kRollback);
    // A refused advance leaves the floor at 5.
    EXPECT_EQ(Read(*engine).sequence, 5u);
  }
  // The largest signed 32-bit value is accepted as the next sequence.
  EXPECT_EQ(engine->CompareAndAdvanceHighWater(Floor(5), Floor(2147483647u)).code, result_code::kOk);
  EXPECT_EQ(Read(*engine).sequence, 2147483647u);
}

TEST_F(EngineStoreTest, TheRecordSurvivesARestartAndIsShared) {
  // This temporary engine writes the record and is destroyed, so the later engines find it only in
  // the store.
  ASSERT_EQ(Engine()->CompareAndAdvanceHighWater(Floor(1), Floor(3)).code, result_code::kOk);
  auto first = Engine();
  auto second = Engine();
  EXPECT_EQ(Read(*first).sequence, 3u);
  ASSERT_EQ(second->CompareAndAdvanceHighWater(Floor(3), Floor(4)).code, result_code::kOk);
  // The first engine sees the second one's advance and cannot go back.
  EXPECT_EQ(Read(*first).sequence, 4u);
  // The first engine's expectation of 3 is now stale, so it is refused even though it has not
  // advanced since.
  EXPECT_EQ(first->CompareAndAdvanceHighWater(Floor(3), Floor(4)).code, result_code::kRollback);
}

TEST_F(EngineStoreTest, AControlFileThatDoesNotOpenIsRefusedAndKept) {
  ASSERT_EQ(Engine()->CompareAndAdvanceHighWater(Floor(1), Floor(9)).code, result_code::kOk);
  const std::wstring control = store_.File(kControlFileName);
  // A copy of the valid record, used to derive the damaged variants and restored at the end.
  const std::vector<std::uint8_t> good = ReadBytes(control);
  ASSERT_FALSE(good.empty());

  // A blob of this user's DPAPI made with other entropy, as another program
  // of the same user could leave.
  std::vector<std::uint8_t> foreign;
  {
    // Protects four bytes with a description but no entropy, which gives a blob this user can
    // decrypt but the engine must not accept.
    DATA_BLOB in{4, const_cast<BYTE*>(reinterpret_cast<const BYTE*>("abcd"))};
    DATA_BLOB out{};
    ASSERT_TRUE(::CryptProtectData(&in, L"ZOLMEN Windows updater control v2", nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out));
    foreign.assign(out.pbData, out.pbData + out.cbData);
    ::LocalFree(out.pbData);
  }
  // Drops the last byte of the valid record.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> changed = good;
  // Flips one bit twenty bytes before the end of the record.
  changed[changed.size() - 20] ^= 0x40;
  // "too large" is one byte past 64 KiB, so no other corruption is needed for it to be refused.
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"a changed byte", changed},
      {"foreign", foreign},
      {"too large", std::vector<std::uint8_t>(64 * 1024 + 1, 7)},
  };
  // For each variant, every entry point reports kFilesystem; none of them repairs, replaces or
  // deletes the file.
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteBytes(control, bytes));
    auto engine = Engine();
    HighWater high;
    DurableState state;
    EXPECT_EQ(engine->ReadHighWater(high).code, result_code::kFilesystem);
    EXPECT_EQ(engine->CompareAndAdvanceHighWater(Floor(9), Floor(10)).code, result_code::kFilesystem);
    EXPECT_EQ(engine->Recover(state).code, result_code::kFilesystem);
    EXPECT_EQ(engine->CancelAndDeleteForRemoteWipe().code, result_code::kFilesystem);
    EXPECT_EQ(ReadBytes(control), bytes);
  }
  // Putting back the valid record makes it readable again at 9, so the refusals changed nothing
  // else in the store.
  ASSERT_TRUE(WriteBytes(control, good));
  EXPECT_EQ(Read(*Engine()).sequence, 9u);
}

TEST_F(EngineStoreTest, ARemoteWipeDeletesTheFilesKeepsTheFloorAndRevokes) {
  auto engine = Engine();
  ASSERT_EQ(engine->CompareAndAdvanceHighWater(Floor(1), Floor(2)).code, result_code::kOk);
  // Creates the manifest, partial and candidate files so the wipe has something to delete.
  for (const wchar_t* name : {kManifestFileName, kPartialFileName, kCandidateFileName}) {
    ASSERT_TRUE(WriteBytes(store_.File(name), {1, 2, 3}));
  }
  EXPECT_EQ(engine->CancelAndDeleteForRemoteWipe().code, result_code::kOk);
  EXPECT_EQ(store_.Files(), std::vector<std::wstring>{kControlFileName});
  // A fresh engine recovers the revoked phase with no release named; the revocation is in the
  // record itself.
  const DurableState state = Recovered(*Engine());
  EXPECT_EQ(state.phase, durable_phase::kRevoked);
  EXPECT_TRUE(state.release_id.empty());
  // The wipe keeps the floor, so the rollback protection still holds afterwards.
  EXPECT_EQ(Read(*engine).sequence, 2u);
}

TEST_F(EngineStoreTest, AWipeThatCannotDeleteEverythingIsFinishedAtTheNextUse) {
  auto engine = Engine();
  ASSERT_EQ(engine->CompareAndAdvanceHighWater(Floor(1), Floor(2)).code, result_code::kOk);
  ASSERT_TRUE(WriteBytes(store_.File(kCandidateFileName), {1}));
  ASSERT_TRUE(WriteBytes(store_.File(kManifestFileName), {2}));
  // Holding the candidate open keeps it from being deleted, so the wipe cannot finish.
  HeldOpen scanner(store_.File(kCandidateFileName));
  ASSERT_TRUE(scanner.held());

  EXPECT_EQ(engine->CancelAndDeleteForRemoteWipe().code, result_code::kWipePending);
  // Files the wipe can delete are removed even though it reports pending.
  EXPECT_FALSE(Exists(store_.File(kManifestFileName)));
  // Every use finishes the wipe first, and answers so while it cannot.
  HighWater high;
  // A new engine also answers kWipePending, so the pending wipe is recorded in the store and not
  // only in this engine.
  EXPECT_EQ(Engine()->ReadHighWater(high).code, result_code::kWipePending);
  EXPECT_EQ(engine->CompareAndAdvanceHighWater(Floor(2), Floor(3)).code, result_code::kWipePending);

  scanner.Release();
  // Once the file is released, the next use finishes the wipe and then reports the revoked phase.
  EXPECT_EQ(Recovered(*Engine()).phase, durable_phase::kRevoked);
  EXPECT_EQ(store_.Files(), std::vector<std::wstring>{kControlFileName});
  // With the wipe finished, the floor advances normally again.
  EXPECT_EQ(engine->CompareAndAdvanceHighWater(Floor(2), Floor(3)).code, result_code::kOk);
}

TEST_F(EngineStoreTest, TemporaryFilesOfADeadWriterGoAtTheFirstUseAfterAStart) {
  ASSERT_EQ(Engine()->CompareAndAdvanceHighWater(Floor(1), Floor(2)).code, result_code::kOk);
  // Names in the form of the engine's own temporary files, a prefix and 32 hex digits; both should
  // be removed at the first use.
  const wchar_t* left_over[] = {L"control-v2.00112233445566778899aabbccddeeff.tmp",
                                L"manifest-v2.ffeeddccbbaa99887766554433221100.tmp"};
  for (const wchar_t* name : left_over) ASSERT_TRUE(WriteBytes(store_.File(name), {9}));
  // This name does not match that form, so it must be left where it is.
  ASSERT_TRUE(WriteBytes(store_.File(L"unrelated.tmp"), {9}));
  EXPECT_EQ(Read(*Engine()).sequence, 2u);
  EXPECT_EQ(store_.Files(), (std::vector<std::wstring>{kControlFileName, L"unrelated.tmp"}));
}

TEST_F(EngineStoreTest, TheStoreIsAPrivateFolderOfItsOwn) {
  ASSERT_EQ(Engine()->CompareAndAdvanceHighWater(Floor(1), Floor(2)).code, result_code::kOk);
  // After the first advance, the store path is a real directory.
  const DWORD attributes = ::GetFileAttributesW(store_.path().c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A file where the folder should be is never used as the store.
  ScratchStore other;
  // A plain file sits at the store path; reading the store then fails with kFilesystem.
  ASSERT_TRUE(WriteBytes(other.path(), {1}));
  HighWater high;
  EXPECT_EQ(WebsiteUpdateEngine(TestConfiguration(other)).ReadHighWater(high).code, result_code::kFilesystem);
  ::DeleteFileW(other.path().c_str());
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
