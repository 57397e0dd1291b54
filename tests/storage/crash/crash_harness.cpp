// Kills a writer of random requests at random instants, many times, and
// after each kill checks through the library that every store reads as the
// state before or after the request that was cut short: never as damaged
// (nobody tampered with it), never as absent once its wipe had begun.
// Usage: storage_crash_harness [KILLS [SEED]]   (defaults 60 and a fresh seed)
// Exit code 0: every store read right; 1: a store failed (or no kill ran);
// 2: the harness itself could not go on (it says why).
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crash_model.h"
#include "sealvault.h"

namespace sealvault_crash {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 3;
constexpr int kDefaultKills = 60;
// Ends a slow run early (two shared cores under Wine); a run by hand asks
// for more kills and gets them, however long they take.
constexpr auto kBudget = std::chrono::seconds(100);
constexpr DWORD kMaxKillDelayMs = 1000;

struct Tally {
  int kills = 0;
  int acknowledged = 0;
  std::map<std::string, std::map<std::string, int>> outcomes;  // in-flight op -> outcome -> count
  std::vector<std::string> failures;
  std::string harness_error;  // the harness itself could not go on; says nothing about the stores
  int pending_states_met = 0;
  int unfinished_wipes_met = 0;
};

// Where the library keeps a store, to see what a kill left before the
// check settles it.
fs::path store_dir(const std::string& id) {
  static const fs::path root = [] {
    PWSTR local = nullptr;
    fs::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
      path = fs::path(local) / L"ZOLMEN" / L"RizuduRovoPlatform" / L"v3";
    }
    ::CoTaskMemFree(local);
    return path;
  }();
  return root / std::wstring(id.begin(), id.end());
}

fs::path own_directory() {
  wchar_t path[MAX_PATH];
  const DWORD size = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, size)).parent_path();
}

// The system's text for an error code, with the code.
std::string error_text(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

class Writer {
 public:
  // A start the system refuses is tried once more; the error of the last
  // attempt is kept for the report.
  Writer(const fs::path& program, const fs::path& model, const fs::path& journal, unsigned seed) {
    std::wstring command = L"\"" + program.native() + L"\" \"" + model.native() + L"\" \"" + journal.native() + L"\" " +
                           std::to_wstring(seed);
    for (int attempt = 0; attempt < 2 && !started(); ++attempt) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
        ::CloseHandle(info_.hThread);
      } else {
        start_error_ = ::GetLastError();
        info_ = PROCESS_INFORMATION{};
      }
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (info_.hProcess == nullptr) return;
    kill();
    ::CloseHandle(info_.hProcess);
  }
  bool started() const { return info_.hProcess != nullptr; }
  DWORD start_error() const { return start_error_; }
  bool running() const { return ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD exit_code() const {
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // Ends the process at once, wherever it is, and waits until it is gone.
  void kill() {
    ::TerminateProcess(info_.hProcess, 9);
    ::WaitForSingleObject(info_.hProcess, 10000);
  }

 private:
  PROCESS_INFORMATION info_{};
  DWORD start_error_ = 0;
};

std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

Slot fresh_slot(std::mt19937& random) {
  return Slot{sealvault_test::random_store_id(), 1 + static_cast<std::int64_t>(random() % 1000000)};
}

// Brings the model up to the last acknowledged request and returns the one
// that was cut short, if any.
std::optional<Request> replay(const std::vector<JournalLine>& journal, std::vector<Slot>& slots,
                              std::vector<std::string>& wiped_ids, Tally& tally) {
  std::optional<Request> in_flight;
  for (const JournalLine& line : journal) {
    Slot& slot = slots[static_cast<std::size_t>(line.slot)];
    switch (line.kind) {
      case 'N':
        wiped_ids.push_back(slot.id);
        slot = Slot{line.id, line.epoch};
        break;
      case 'B':
        in_flight = line.request;
        break;
      case 'E': {
        if (!in_flight) break;
        Outcome expected = predict(slot, *in_flight);
        if (line.code != expected.code) {
          tally.failures.push_back(std::string("acknowledged ") + op_name(in_flight->op) + " answered " +
                                   std::to_string(line.code) + ", expected " + std::to_string(expected.code));
        }
        if (expected.after.status == Status::live && expected.after.secrets.empty()) {
          expected.after.secrets = line.text;
        }
        slot = expected.after;
        in_flight.reset();
        tally.acknowledged += 1;
        break;
      }
      default:
        tally.failures.push_back("writer: " + line.text);
    }
  }
  return in_flight;
}

// What one store reads as after the kill; updates the model to it.
void check_slot(Slot& slot, int index, const std::optional<Request>& in_flight, Tally& tally) {
  const bool cut_here = in_flight && in_flight->slot == index;
  const std::string op = cut_here ? op_name(in_flight->op) : "(none)";
  const fs::path dir = store_dir(slot.id);
  std::error_code ignored;
  if (fs::exists(dir / L".sealed-state.v3.pending", ignored)) tally.pending_states_met += 1;
  if (fs::exists(dir / L".wiped.v3.pending", ignored)) tally.unfinished_wipes_met += 1;
  const sealvault_test::Reply reply = sealvault_test::Vault::get().open_existing(slot.id, slot.epoch);

  if (reads_as(reply, slot)) {
    tally.outcomes[op]["before"] += 1;
    // A creation cut short may have left remnants that are never adopted.
    if (cut_here && in_flight->op == SVLT_OP_OPEN_OR_CREATE && slot.status == Status::absent) {
      slot.status = Status::unsettled;
    }
    return;
  }
  if (cut_here) {
    Slot after = predict(slot, *in_flight).after;
    if (after.status == Status::live && after.secrets.empty() && reply.code == SVLT_OK) {
      after.secrets = secrets_hex(reply.view);
    }
    if (reads_as(reply, after)) {
      tally.outcomes[op]["after"] += 1;
      slot = after;
      return;
    }
  }
  std::string what =
      "store " + std::to_string(index) + " with " + op + " cut short answered " + std::to_string(reply.code);
  if (reply.code == SVLT_E_INTEGRITY) what += ": damaged, though nobody tampered with it";
  if (reply.code == SVLT_E_NOT_FOUND && cut_here && in_flight->op == SVLT_OP_WIPE) {
    what += ": absent after its wipe began";
  }
  if (reply.code == SVLT_OK) what += ": a state that is neither the one before nor the one after";
  tally.outcomes[op]["FAILED"] += 1;
  tally.failures.push_back(what);
}

void print(const Tally& tally, unsigned seed, bool out_of_time) {
  std::printf("crash harness: %d kills, %d acknowledged requests between them (seed %u)%s\n", tally.kills,
              tally.acknowledged, seed, out_of_time ? ", stopped early by the time budget" : "");
  std::printf("  what each store read as after a kill, by the request cut short on it:\n");
  std::printf("  %-16s %8s %8s %8s\n", "cut short", "before", "after", "FAILED");
  for (const auto& [op, counts] : tally.outcomes) {
    auto count = [&](const char* name) {
      const auto found = counts.find(name);
      return found == counts.end() ? 0 : found->second;
    };
    std::printf("  %-16s %8d %8d %8d\n", op.c_str(), count("before"), count("after"), count("FAILED"));
  }
  std::printf("  left behind by the kills and met by the checks: %d pending state files, %d unfinished wipes\n",
              tally.pending_states_met, tally.unfinished_wipes_met);
  std::printf("  failures (a lost, falsely damaged or wrongly answered store): %zu\n", tally.failures.size());
  for (const std::string& failure : tally.failures) std::printf("  FAILED: %s\n", failure.c_str());
  if (!tally.harness_error.empty()) std::printf("  HARNESS ERROR: %s\n", tally.harness_error.c_str());
}

int run_harness(int kills, unsigned seed) {
  if (!sealvault_test::Vault::get().loaded()) {
    std::printf("sealvault.dll did not load\n");
    return 1;
  }
  std::mt19937 random(seed);
  const fs::path work = fs::temp_directory_path() / ("sealvault-crash-" + std::to_string(seed));
  fs::create_directories(work);
  const fs::path model = work / L"model.txt";
  const fs::path journal = work / L"journal.txt";
  const fs::path writer_program = own_directory() / L"sealvault_crash_writer.exe";

  std::vector<Slot> slots;
  for (int i = 0; i < kSlots; ++i) slots.push_back(fresh_slot(random));
  std::vector<std::string> wiped_ids;
  Tally tally;
  const auto deadline = Clock::now() + kBudget;
  bool out_of_time = false;

  while (tally.kills < kills && tally.failures.empty() && tally.harness_error.empty()) {
    if (kills <= kDefaultKills && Clock::now() > deadline) {
      out_of_time = true;
      break;
    }
    if (!save_slots(model, slots)) {
      tally.failures.push_back("cannot write the model file");
      break;
    }
    fs::remove(journal);
    {
      Writer writer(writer_program, model, journal, static_cast<unsigned>(random()));
      if (!writer.started()) {
        tally.harness_error =
            "cannot start sealvault_crash_writer.exe (tried twice): " + error_text(writer.start_error());
        break;
      }
      // The kill lands somewhere in the requests, not in the process start.
      const auto wait_until = Clock::now() + std::chrono::seconds(20);
      while (size_of(journal) == 0 && writer.running() && Clock::now() < wait_until) ::Sleep(2);
      ::Sleep(static_cast<DWORD>(random() % (kMaxKillDelayMs + 1)));
      if (!writer.running()) {
        tally.failures.push_back("the writer ended by itself with code " + std::to_string(writer.exit_code()));
      }
      writer.kill();
    }
    tally.kills += 1;

    const std::optional<Request> in_flight = replay(read_journal(journal), slots, wiped_ids, tally);
    for (int i = 0; i < kSlots; ++i) check_slot(slots[static_cast<std::size_t>(i)], i, in_flight, tally);
  }

  print(tally, seed, out_of_time);
  for (const Slot& slot : slots) wiped_ids.push_back(slot.id);
  for (const std::string& id : wiped_ids) sealvault_test::Vault::get().wipe(id);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (!tally.harness_error.empty()) return 2;
  return tally.failures.empty() && tally.kills > 0 ? 0 : 1;
}

}  // namespace
}  // namespace sealvault_crash

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::max(1, std::atoi(argv[1])) : sealvault_crash::kDefaultKills;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                 : static_cast<unsigned>(::GetTickCount64() ^ ::GetCurrentProcessId());
  return sealvault_crash::run_harness(kills, seed);
}
