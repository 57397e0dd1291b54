#pragma once
// The model shared by the crash writer and the harness that kills it: what
// each store should hold, what a request should do to it, and the journal
// lines the writer leaves behind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vault_client.h"

namespace sealvault_crash {

using sealvault_test::Bytes;
using sealvault_test::StoreView;

// A payload is named by a seed and a length; its bytes follow from them.
struct PayloadTag {
  std::uint32_t seed = 0;
  std::uint32_t length = 0;  // 0: empty
};
enum class PayloadKind { state, cache };
Bytes payload_bytes(PayloadTag tag, PayloadKind kind);

enum class Status {
  absent,     // never created: open_existing answers not found
  unsettled,  // a creation was interrupted: reads as absent, may hold remnants until wiped
  live,
  wiped,
};

struct Slot {
  std::string id;
  std::int64_t epoch = 1;
  Status status = Status::absent;
  std::int64_t generation = 0;
  PayloadTag state;
  PayloadTag cache;
  std::string secrets;  // hex of both secrets; empty until known
};

struct Request {
  int slot = 0;
  std::uint32_t op = 0;
  std::int64_t generation = 0;
  PayloadTag payload;
};

// What a request answers and leaves; `secrets` of a creation stay unknown.
struct Outcome {
  int code = 0;
  Slot after;
};
Outcome predict(const Slot& before, const Request& request);

// Runs a request through the library.
sealvault_test::Reply run(const Slot& slot, const Request& request);

// Whether what open_existing answered is this slot's state.
bool reads_as(const sealvault_test::Reply& reply, const Slot& slot);

std::string secrets_hex(const StoreView& view);
const char* op_name(std::uint32_t op);

// The model file: one slot per line.
bool save_slots(const std::filesystem::path& path, const std::vector<Slot>& slots);
std::optional<std::vector<Slot>> load_slots(const std::filesystem::path& path);

// Journal lines, each written whole before (B) or after (E) a request, or
// when a slot takes a new identifier (N):
//   N slot id epoch
//   B slot op generation seed length
//   E slot code secrets|-
//   F slot what   (the writer saw an acknowledged result that breaks the model)
struct JournalLine {
  char kind = 0;
  int slot = 0;
  std::string id;
  std::int64_t epoch = 0;
  Request request;
  int code = 0;
  std::string text;
};
std::string format_new_id(int slot, const std::string& id, std::int64_t epoch);
std::string format_begin(const Request& request);
std::string format_end(int slot, int code, const std::string& secrets);
std::string format_fault(int slot, const std::string& what);
// Complete lines only: a line cut short by the kill is not returned.
std::vector<JournalLine> read_journal(const std::filesystem::path& path);

}  // namespace sealvault_crash
