/*
 * Holds the model shared by the crash harness and its writer: payload_bytes regenerates payload
 * contents from a seed and length tag, predict gives the answer and resulting slot for a request,
 * run sends that request to the vault, and reads_as compares a vault reply with a modelled slot.
 * save_slots and load_slots carry the slot states through a text file with one line per slot. The
 * format functions write journal lines that read_journal parses back, so the harness can replay
 * what the writer acknowledged before it was killed.
 */
#include "crash_model.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sealvault.h"

namespace sealvault_crash {
namespace {

// The order must match the Status enumerators, because save_slots indexes this table by the status
// value and status_named casts the index back.
constexpr const char* kStatusNames[] = {"absent", "unsettled", "live", "wiped"};

Status status_named(const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kStatusNames[i]) return static_cast<Status>(i);
  }
  // An unknown name falls back to absent instead of failing the load.
  return Status::absent;
}

}  // namespace

// Only the tag is kept in the model; a xorshift sequence seeded from tag.seed refills the same
// bytes every time. OR-ing in 1 keeps the start odd, because a zero state would stay zero and give
// all-zero bytes.
Bytes payload_bytes(PayloadTag tag, PayloadKind kind) {
  Bytes bytes(tag.length);
  std::uint32_t x = tag.seed | 1u;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  // For a state payload the last byte becomes a newline; a zero-length payload stays empty.
  if (kind == PayloadKind::state && !bytes.empty()) bytes.back() = '\n';
  return bytes;
}

// The checks run in order: a wipe always succeeds and marks the slot wiped, whatever its status; a
// wiped slot then answers E_WIPED to everything else; a slot that is not live answers not found,
// except that open_or_create on an absent slot creates it live at generation 1.
Outcome predict(const Slot& before, const Request& r) {
  Outcome out{SVLT_OK, before};
  Slot& after = out.after;
  if (r.op == SVLT_OP_WIPE) {
    after = Slot{before.id, before.epoch, Status::wiped};
    return out;
  }
  if (before.status == Status::wiped) {
    out.code = SVLT_E_WIPED;
    return out;
  }
  if (before.status != Status::live) {
    if (r.op == SVLT_OP_OPEN_OR_CREATE && before.status == Status::absent) {
      after = Slot{before.id, before.epoch, Status::live, 1};
      return out;
    }
    out.code = SVLT_E_NOT_FOUND;
    return out;
  }
  switch (r.op) {
    case SVLT_OP_OPEN_OR_CREATE:
    case SVLT_OP_OPEN_EXISTING:
      return out;
    case SVLT_OP_COMMIT_STATE:
      // A commit needs the current generation and no earlier state. Example: live at generation 1
      // with empty state, a commit with generation 1 stores the tag and moves to 2, and the same
      // commit sent again conflicts because the state length is now nonzero.
      if (r.generation != before.generation || before.state.length != 0) break;
      after.state = r.payload;
      after.generation += 1;
      return out;
    case SVLT_OP_PUT_CACHE:
    case SVLT_OP_CLEAR_CACHE:
      if (r.generation != before.generation) break;
      // Clearing stores an empty tag, which payload_bytes turns into empty bytes.
      after.cache = r.op == SVLT_OP_PUT_CACHE ? r.payload : PayloadTag{};
      after.generation += 1;
      return out;
    default:
      break;
  }
  // Any mismatch answers conflict, and the slot keeps its earlier state.
  out.code = SVLT_E_CONFLICT;
  after = before;
  return out;
}

sealvault_test::Reply run(const Slot& slot, const Request& r) {
  const sealvault_test::Vault& vault = sealvault_test::Vault::get();
  switch (r.op) {
    case SVLT_OP_OPEN_OR_CREATE:
      return vault.open_or_create(slot.id, slot.epoch);
    case SVLT_OP_COMMIT_STATE:
      // The slot's epoch is passed twice, matching reads_as, which expects it as both the origin
      // and the binding epoch.
      return vault.commit_state(slot.id, r.generation, slot.epoch, slot.epoch,
                                payload_bytes(r.payload, PayloadKind::state));
    case SVLT_OP_PUT_CACHE:
      return vault.put_cache(slot.id, r.generation, payload_bytes(r.payload, PayloadKind::cache));
    case SVLT_OP_CLEAR_CACHE:
      return vault.clear_cache(slot.id, r.generation);
    case SVLT_OP_WIPE: {
      sealvault_test::Reply reply;
      reply.code = vault.wipe(slot.id);
      return reply;
    }
    default:
      // Every other op, open_existing included, is sent as open_existing.
      return vault.open_existing(slot.id, slot.epoch);
  }
}

// Absent and unsettled must both read as not found. A live slot must match the generation, both
// epochs and both payloads regenerated from their tags; its secrets are compared only once the
// model has recorded them, so empty secrets accept any.
bool reads_as(const sealvault_test::Reply& reply, const Slot& slot) {
  switch (slot.status) {
    case Status::absent:
    case Status::unsettled:
      return reply.code == SVLT_E_NOT_FOUND;
    case Status::wiped:
      return reply.code == SVLT_E_WIPED;
    case Status::live:
      break;
  }
  const StoreView& v = reply.view;
  return reply.code == SVLT_OK && v.generation == slot.generation && v.origin_epoch == slot.epoch &&
         v.binding_epoch == slot.epoch && (slot.secrets.empty() || secrets_hex(v) == slot.secrets) &&
         v.state_payload == payload_bytes(slot.state, PayloadKind::state) &&
         v.cache_payload == payload_bytes(slot.cache, PayloadKind::cache);
}

// Lowercase hex, first secret then second, two digits per byte: bytes 0x0a and 0xff give "0aff".
std::string secrets_hex(const StoreView& view) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const Bytes* part : {&view.first_secret, &view.second_secret}) {
    for (std::uint8_t b : *part) {
      hex.push_back(digits[b >> 4]);
      hex.push_back(digits[b & 15]);
    }
  }
  return hex;
}

const char* op_name(std::uint32_t op) {
  switch (op) {
    case SVLT_OP_OPEN_OR_CREATE:
      return "open_or_create";
    case SVLT_OP_COMMIT_STATE:
      return "commit_state";
    case SVLT_OP_PUT_CACHE:
      return "put_cache";
    case SVLT_OP_CLEAR_CACHE:
      return "clear_cache";
    case SVLT_OP_WIPE:
      return "wipe";
    case SVLT_OP_OPEN_EXISTING:
      return "open_existing";
    default:
      return "?";
  }
}

bool save_slots(const std::filesystem::path& path, const std::vector<Slot>& slots) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Slot& s : slots) {
    // Empty secrets are written as "-", so every line keeps nine fields for the stream parsing in
    // load_slots.
    out << s.id << ' ' << s.epoch << ' ' << kStatusNames[static_cast<int>(s.status)] << ' ' << s.generation << ' '
        << s.state.seed << ' ' << s.state.length << ' ' << s.cache.seed << ' ' << s.cache.length << ' '
        << (s.secrets.empty() ? "-" : s.secrets) << '\n';
  }
  // False when the file could not be opened or written.
  return static_cast<bool>(out.flush());
}

std::optional<std::vector<Slot>> load_slots(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<Slot> slots;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Slot s;
    std::string status;
    if (!(fields >> s.id >> s.epoch >> status >> s.generation >> s.state.seed >> s.state.length >> s.cache.seed >>
          s.cache.length >> s.secrets)) {
      // A single short or malformed line fails the whole load.
      return std::nullopt;
    }
    s.status = status_named(status);
    if (s.secrets == "-") s.secrets.clear();
    slots.push_back(s);
  }
  return slots;
}

// The journal line kinds are N (new store id), B (request begun), E (request answered) and F
// (writer fault); every line ends in a newline, which read_journal relies on.
std::string format_new_id(int slot, const std::string& id, std::int64_t epoch) {
  return "N " + std::to_string(slot) + ' ' + id + ' ' + std::to_string(epoch) + '\n';
}

std::string format_begin(const Request& r) {
  return "B " + std::to_string(r.slot) + ' ' + std::to_string(r.op) + ' ' + std::to_string(r.generation) + ' ' +
         std::to_string(r.payload.seed) + ' ' + std::to_string(r.payload.length) + '\n';
}

std::string format_end(int slot, int code, const std::string& secrets) {
  // Empty secrets become "-", which read_journal turns back into an empty string.
  return "E " + std::to_string(slot) + ' ' + std::to_string(code) + ' ' + (secrets.empty() ? "-" : secrets) + '\n';
}

std::string format_fault(int slot, const std::string& what) { return "F " + std::to_string(slot) + ' ' + what + '\n'; }

// Only text up to the last newline is parsed, so a line the kill cut short is dropped. A line that
// fails to parse is skipped, and a missing file gives no lines.
std::vector<JournalLine> read_journal(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<JournalLine> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    std::istringstream fields(text.substr(start, end - start));
    JournalLine l;
    fields >> l.kind >> l.slot;
    bool ok = static_cast<bool>(fields);
    switch (l.kind) {
      case 'N':
        ok = ok && static_cast<bool>(fields >> l.id >> l.epoch);
        break;
      case 'B':
        l.request.slot = l.slot;
        ok = ok && static_cast<bool>(fields >> l.request.op >> l.request.generation >> l.request.payload.seed >>
                                     l.request.payload.length);
        break;
      case 'E':
        ok = ok && static_cast<bool>(fields >> l.code >> l.text);
        if (l.text == "-") l.text.clear();
        break;
      case 'F':
        // getline keeps the rest of the line, spaces included, along with the space that follows
        // the slot number.
        std::getline(fields, l.text);
        break;
      default:
        ok = false;
    }
    if (ok) lines.push_back(l);
  }
  return lines;
}

}  // namespace sealvault_crash
