// The engine's store across processes: two processes racing to advance the
// floor from the same value, and a writer killed at random instants, after
// which the store must read as it was before or after the step that was cut
// short, never torn and never lower.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "engine_test_support.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;

TEST(EngineProcesses, OfTwoProcessesAdvancingFromOneFloorExactlyOneWins) {
  ScratchStore store;
  WebsiteUpdateEngine engine(TestConfiguration(store));
  std::uint32_t floor = 1;
  ASSERT_EQ(engine.CompareAndAdvanceHighWater(Floor(floor), Floor(floor)).code, result_code::kOk);
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE(round);
    const std::wstring event_name =
        L"Local\\zolmen-engine-race-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(round);
    const HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(go, nullptr);
    const std::wstring common = L"race \"" + store.path() + L"\" " + event_name + L" " + std::to_wstring(floor) + L" ";
    WorkerProcess first(common + std::to_wstring(floor + 1));
    WorkerProcess second(common + std::to_wstring(floor + 2));
    ASSERT_TRUE(first.started() && second.started())
        << "cannot start the worker: error " << first.start_error() << " " << second.start_error();
    ::Sleep(50);  // both wait at the event
    ::SetEvent(go);
    const DWORD a = first.Wait();
    const DWORD b = second.Wait();
    ::CloseHandle(go);
    ASSERT_TRUE((a == result_code::kOk && b == result_code::kRollback) ||
                (a == result_code::kRollback && b == result_code::kOk))
        << a << " " << b;
    HighWater stored;
    ASSERT_EQ(engine.ReadHighWater(stored).code, result_code::kOk);
    floor = a == result_code::kOk ? floor + 1 : floor + 2;
    EXPECT_EQ(stored.sequence, floor);
    EXPECT_EQ(stored.release_id, Floor(floor).release_id);
  }
}

// What the writer's journal says about the step a kill cut short.
struct Journaled {
  std::uint32_t floor_before = 0;
  bool revoked_before = false;
  bool open = false;  // a step began and did not end
  std::uint32_t floor_after = 0;
  bool revoked_after = false;
};

Journaled ReadJournal(const std::wstring& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  Journaled state;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("B ", 0) == 0) {
      std::istringstream fields(line.substr(2));
      std::uint32_t after = 0;
      std::string kind;
      fields >> after >> kind;
      // A line cut short by the kill names no step that could have begun.
      if (kind != "wipe" && kind != "advance") continue;
      state.open = true;
      state.floor_after = after;
      state.revoked_after = kind == "wipe" ? true : state.revoked_before;
    } else if (line == "E" && state.open) {
      state.open = false;
      state.floor_before = state.floor_after;
      state.revoked_before = state.revoked_after;
    }
  }
  return state;
}

TEST(EngineProcesses, AWriterKilledAtAnyInstantLeavesTheRecordBeforeOrAfterItsStep) {
  const char* rounds_text = std::getenv("ZOLMEN_ENGINE_KILLS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 40;
  const char* seed_text = std::getenv("ZOLMEN_ENGINE_KILL_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                             : static_cast<unsigned>(::GetTickCount64());
  std::printf("kill harness: %d kills, seed %u (ZOLMEN_ENGINE_KILL_SEED replays it)\n", rounds, seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(5, 150);

  ScratchStore store;
  const std::wstring journal = store.path() + L".journal";
  ::DeleteFileW(journal.c_str());
  int cut_short = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    {
      WorkerProcess writer(L"write \"" + store.path() + L"\" \"" + journal + L"\"");
      ASSERT_TRUE(writer.started()) << "cannot start the writer: error " << writer.start_error();
      ::Sleep(static_cast<DWORD>(delay_ms(random)));
      writer.Kill();
    }
    const Journaled expected = ReadJournal(journal);
    if (expected.open) ++cut_short;
    WebsiteUpdateEngine engine(TestConfiguration(store));
    HighWater floor;
    ASSERT_EQ(engine.ReadHighWater(floor).code, result_code::kOk) << "the record does not open after the kill";
    DurableState state;
    ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
    const bool revoked = state.phase == durable_phase::kRevoked;
    const bool before = floor.sequence == expected.floor_before && revoked == expected.revoked_before;
    const bool after = expected.open && floor.sequence == expected.floor_after && revoked == expected.revoked_after;
    ASSERT_TRUE(before || after) << "floor " << floor.sequence << (revoked ? " revoked" : "") << ", journal before "
                                 << expected.floor_before << (expected.revoked_before ? " revoked" : "") << ", after "
                                 << expected.floor_after << (expected.revoked_after ? " revoked" : "");
    if (floor.sequence != 0) EXPECT_EQ(floor.release_id, Floor(floor.sequence).release_id);
    // Nothing but the engine's own files stays behind.
    for (const std::wstring& name : store.Files()) {
      EXPECT_TRUE(name == kControlFileName || name == kManifestFileName) << std::string(name.begin(), name.end());
    }
    // The journal continues from what the store holds.
    if (after && !before) {
      const std::string closed = "E\n";
      std::vector<std::uint8_t> bytes = ReadBytes(journal);
      bytes.insert(bytes.end(), closed.begin(), closed.end());
      ASSERT_TRUE(WriteBytes(journal, bytes));
    }
    // Cut short before its step changed anything: the next "B" line
    // replaces it.
  }
  ::DeleteFileW(journal.c_str());
  std::printf("kill harness: %d of %d kills cut a step short\n", cut_short, rounds);
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
