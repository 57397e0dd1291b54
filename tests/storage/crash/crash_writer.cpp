// The crash harness's writer: loops random requests on the stores of the
// model file until it is killed, journaling each request before it starts
// and its answer after it ends.
// Usage: sealvault_crash_writer MODEL-FILE JOURNAL-FILE SEED
#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>

#include "crash_model.h"
#include "sealvault.h"

namespace sealvault_crash {
namespace {

// Bounds a writer that is, against expectation, never killed.
constexpr int kMaxRequests = 5000;

class Journal {
 public:
  explicit Journal(const wchar_t* path)
      : file_(::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  bool open() const { return file_ != INVALID_HANDLE_VALUE; }
  // One call per line: a kill leaves whole lines and at most one cut short.
  void write(const std::string& line) {
    DWORD written = 0;
    ::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  HANDLE file_;
};

Request choose(const Slot& slot, int index, std::mt19937& random) {
  Request r;
  r.slot = index;
  r.generation = slot.generation;
  const unsigned roll = random() % 100;
  if (slot.status == Status::unsettled) {
    r.op = SVLT_OP_WIPE;  // remnants of a creation are never adopted: the caller wipes
  } else if (slot.status == Status::absent) {
    r.op = roll < 80 ? SVLT_OP_OPEN_OR_CREATE : roll < 92 ? SVLT_OP_OPEN_EXISTING : SVLT_OP_WIPE;
  } else if (roll < 40) {
    r.op = SVLT_OP_PUT_CACHE;
    r.payload = {static_cast<std::uint32_t>(random()), 1 + static_cast<std::uint32_t>(random() % 65536)};
  } else if (roll < 50) {
    r.op = SVLT_OP_COMMIT_STATE;
    r.payload = {static_cast<std::uint32_t>(random()), 1 + static_cast<std::uint32_t>(random() % 16384)};
  } else if (roll < 62) {
    r.op = SVLT_OP_CLEAR_CACHE;
  } else if (roll < 74) {
    r.op = SVLT_OP_OPEN_EXISTING;
  } else if (roll < 86) {
    r.op = SVLT_OP_OPEN_OR_CREATE;
  } else if (roll < 96) {
    r.op = SVLT_OP_PUT_CACHE;  // with a wrong generation: a conflict that must change nothing
    r.generation += 1;
    r.payload = {static_cast<std::uint32_t>(random()), 1 + static_cast<std::uint32_t>(random() % 512)};
  } else {
    r.op = SVLT_OP_WIPE;
  }
  return r;
}

int loop(const std::filesystem::path& model_path, const wchar_t* journal_path, unsigned seed) {
  std::optional<std::vector<Slot>> loaded = load_slots(model_path);
  Journal journal(journal_path);
  if (!loaded || loaded->empty() || !journal.open() || !sealvault_test::Vault::get().loaded()) return 2;
  std::vector<Slot>& slots = *loaded;
  std::mt19937 random(seed);

  for (int n = 0; n < kMaxRequests; ++n) {
    const int index = static_cast<int>(random() % slots.size());
    Slot& slot = slots[static_cast<std::size_t>(index)];
    if (slot.status == Status::wiped) {
      // A wiped identifier is gone for good; the slot takes a new store.
      slot = Slot{sealvault_test::random_store_id(), 1 + static_cast<std::int64_t>(random() % 1000000)};
      journal.write(format_new_id(index, slot.id, slot.epoch));
    }
    const Request request = choose(slot, index, random);
    const Outcome expected = predict(slot, request);

    journal.write(format_begin(request));
    const sealvault_test::Reply reply = run(slot, request);
    Slot after = expected.after;
    if (reply.code == SVLT_OK && after.status == Status::live && after.secrets.empty()) {
      after.secrets = secrets_hex(reply.view);
    }
    const bool has_view = reply.code == SVLT_OK && request.op != SVLT_OP_WIPE;
    journal.write(format_end(index, reply.code, has_view ? secrets_hex(reply.view) : std::string()));

    if (reply.code != expected.code || (has_view && !reads_as(reply, after))) {
      journal.write(format_fault(index, std::string(op_name(request.op)) + " answered " + std::to_string(reply.code) +
                                            ", expected " + std::to_string(expected.code)));
      return 1;
    }
    slot = after;
  }
  return 0;
}

}  // namespace
}  // namespace sealvault_crash

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  return sealvault_crash::loop(argv[1], argv[2], static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)));
}
