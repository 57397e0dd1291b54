// Two processes, several threads each, mixed requests on one store: every
// answer is success, busy or conflict, and no write is lost or invented.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "store_fixture.h"

namespace sealvault_test {
namespace {

constexpr std::int64_t kEpoch = 5150;
constexpr int kThreads = 3;
constexpr auto kRunTime = std::chrono::seconds(4);
// Under load, three threads of one process can hold the store for the whole
// run and leave the other process nothing but busy and conflict answers. A
// process that has not written yet keeps going (alone, once the other one is
// done) until it has, but never longer than this.
constexpr auto kLongestRun = std::chrono::seconds(90);

// What one process's threads did.
struct Tally {
  std::atomic<long> writes{0};
  std::atomic<long> requests{0};
  std::atomic<long> unexpected{0};
};

bool allowed(int code) { return code == SVLT_OK || code == SVLT_E_BUSY || code == SVLT_E_CONFLICT; }

// Runs for kRunTime, and after that until this process has written once.
void hammer(const std::string& id, unsigned seed, Tally& tally) {
  const Vault& vault = Vault::get();
  std::mt19937 random(seed);
  std::int64_t seen = 1;
  const auto start = std::chrono::steady_clock::now();
  const auto keep_going = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < kRunTime) return true;
    return tally.writes.load() == 0 && elapsed < kLongestRun;
  };
  while (keep_going()) {
    Reply reply;
    bool write = true;
    switch (random() % 6) {
      case 0:
        reply = vault.open_existing(id, kEpoch);
        write = false;
        break;
      case 1:
        reply = vault.open_or_create(id, kEpoch);
        write = false;
        break;
      case 2:
        reply = vault.commit_state(id, seen, kEpoch, kEpoch, Bytes{'s', '\n'});
        break;
      case 3:
        reply = vault.clear_cache(id, seen);
        break;
      default:
        reply = vault.put_cache(id, seen, Bytes(1 + random() % 512, static_cast<std::uint8_t>(seed)));
        break;
    }
    tally.requests += 1;
    if (!allowed(reply.code)) tally.unexpected += 1;
    if (reply.code == SVLT_OK) {
      seen = reply.view.generation;
      if (write) tally.writes += 1;
    }
  }
}

void run_threads(const std::string& id, unsigned seed, Tally& tally) {
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(hammer, id, seed * 100 + i, std::ref(tally));
  for (std::thread& t : threads) t.join();
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The second process: started by the test below with the store and a report file.
TEST(SealedConcurrencyChild, DISABLED_Worker) {
  const std::string id = env("SEALVAULT_TEST_STORE");
  const std::string report = env("SEALVAULT_TEST_REPORT");
  ASSERT_EQ(id.size(), 64u);
  ASSERT_FALSE(report.empty());
  Tally tally;
  run_threads(id, 2, tally);
  std::ofstream(report) << tally.writes << ' ' << tally.requests << ' ' << tally.unexpected << '\n';
}

class ConcurrencyTest : public StoreTest {};

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

TEST_F(ConcurrencyTest, TwoProcessesLoseNoWrite) {
  const std::string id = new_store_id();
  const StoreView first = create(id, kEpoch);
  ASSERT_EQ(first.generation, 1);

  std::filesystem::path report = std::filesystem::temp_directory_path() / (id.substr(0, 16) + ".tally");
  std::filesystem::remove(report);
  ::SetEnvironmentVariableA("SEALVAULT_TEST_STORE", id.c_str());
  ::SetEnvironmentVariableA("SEALVAULT_TEST_REPORT", report.string().c_str());

  std::wstring command =
      L"\"" + own_path() + L"\" --gtest_also_run_disabled_tests --gtest_filter=SealedConcurrencyChild.DISABLED_Worker";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
      << ::GetLastError();

  Tally tally;
  run_threads(id, 1, tally);

  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(child.hProcess, &exit_code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  ASSERT_EQ(exit_code, 0u);

  long child_writes = -1, child_requests = 0, child_unexpected = -1;
  std::ifstream(report) >> child_writes >> child_requests >> child_unexpected;
  std::filesystem::remove(report);
  ASSERT_GE(child_writes, 0) << "the second process left no tally";
  EXPECT_EQ(tally.unexpected.load(), 0);
  EXPECT_EQ(child_unexpected, 0);
  // Both processes got through to the store, not only one of them.
  EXPECT_GT(tally.writes.load(), 0);
  EXPECT_GT(child_writes, 0);

  const Reply last = Vault::get().open_existing(id, kEpoch);
  ASSERT_EQ(last.code, SVLT_OK);
  EXPECT_EQ(last.view.generation, 1 + tally.writes.load() + child_writes);
  EXPECT_EQ(last.view.first_secret, first.first_secret);
  EXPECT_EQ(last.view.second_secret, first.second_secret);
  EXPECT_EQ(last.view.origin_epoch, kEpoch);
  EXPECT_EQ(last.view.binding_epoch, kEpoch);
  EXPECT_TRUE(last.view.state_payload.empty() || last.view.state_payload == (Bytes{'s', '\n'}));
}

}  // namespace
}  // namespace sealvault_test
