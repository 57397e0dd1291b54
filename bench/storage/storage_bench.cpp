// Each storage request through sealvault.dll beside the platform calls it
// cannot avoid, timed alone in the same run on inputs of the same sizes:
// medians, the ratio of the request to its platform calls, and where the
// rest of its time goes. Prints tables; asserts nothing.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library_steps.h"
#include "platform_calls.h"
#include "sealvault.h"
#include "store_layout.h"

namespace storage_bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passed as the last request argument to open_or_create, open_existing and commit_state, and as p2
// as well for commit_state (see run).
constexpr std::int64_t kEpoch = 9;
// Each row's inner sizes start from this value and add the payload bytes, e.g. put_cache after:
// 204 + 65,536 = 65,740.
constexpr std::size_t kInnerFixed = 204;  // the inner record without its payloads
// Serves as the put_cache body size and as the extra size handed to time_library_steps beside the
// sealed file.
constexpr std::size_t kCacheSize = 64 * 1024;

// These are the two exports looked up in bench; run calls execute, then release on any result that
// carries a handle.
struct Library {
  svlt_execute_fn execute = nullptr;
  svlt_buffer_free_fn release = nullptr;
};

// Writes 32 random bytes as 64 lowercase hex characters, high nibble first, so byte 0x3c becomes
// "3c". Each iteration's store id, key name and store directory come from it, and its first eight
// characters name the scratch directory.
std::string random_store_id() {
  unsigned char bytes[32];
  ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(digits[b >> 4]);
    id.push_back(digits[b & 15]);
  }
  return id;
}

// Runs one request, frees its result, and returns its code.
int run(const Library& lib, std::uint32_t op, const std::string& id, std::int64_t p1, std::int64_t p3,
        const std::vector<std::uint8_t>& payload = {}) {
  // If execute leaves out untouched, handle stays 0 and release is skipped.
  svlt_buffer out{0, nullptr, 0};
  // Only commit_state gets p3 repeated as p2; every other op passes 0 there.
  const std::int64_t p2 = op == SVLT_OP_COMMIT_STATE ? p3 : 0;
  // An empty payload goes in as a null pointer with length 0.
  const int code = lib.execute(op, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), p1, p2, p3,
                               payload.empty() ? nullptr : payload.data(), payload.size(), &out);
  if (out.handle != 0) lib.release(&out);
  return code;
}

// Sorts its own copy and returns the upper median: for four values that is index 2, the third
// smallest. With no values it returns 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One request kind: its own times, its platform calls' times, and the
// library steps that make up the rest.
struct Row {
  const char* name;
  std::vector<double> request;
  std::vector<PlatformShare> platform;
  std::vector<double> steps;
  int failures = 0;

  // Takes the median of one field across the iterations, picked by member pointer, e.g.
  // &PlatformShare::dpapi.
  double platform_median(double PlatformShare::*part) const {
    std::vector<double> v;
    for (const PlatformShare& p : platform) v.push_back(p.*part);
    return median(v);
  }
  // This is the median of per-iteration totals, not the sum of per-field medians, so the columns
  // beside it need not add up to it.
  double platform_total() const {
    std::vector<double> v;
    for (const PlatformShare& p : platform) v.push_back(p.total());
    return median(v);
  }
  // Each request against the platform calls timed right after it, so a
  // busy moment of the machine weighs on both sides of a ratio.
  double paired_ratio() const {
    std::vector<double> v;
    // Pairs entries by index; measure pushes one entry into each vector per iteration. Pairs whose
    // platform total is 0 are dropped rather than divided by.
    for (std::size_t i = 0; i < request.size() && i < platform.size(); ++i) {
      if (platform[i].total() > 0) v.push_back(request[i] / platform[i].total());
    }
    return median(v);
  }
};

// Returns the wall time of body alone in milliseconds; body's return code comes back through code.
double elapsed(const std::function<int()>& body, int& code) {
  const auto start = Clock::now();
  code = body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives 0 instead of throwing when the file cannot be sized.
std::size_t size_on_disk(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

// The library steps each request kind takes, from the steps timed alone.
double steps_of(const char* kind, const LibrarySteps& s) {
  // These sums follow the request shapes. open_existing only locks, settles and verifies; wipe
  // secures two files without settling. open_or_create and the three writes fall through to the
  // last sum.
  const std::string k = kind;
  if (k == "open_existing") return s.paths + s.lock_open + s.settle + s.verify_directories;
  if (k == "wipe") return s.paths + s.ensure_directories + s.lock_create + 2 * s.secure_file;
  // Every request that writes the sealed file: pending and target are secured.
  return s.paths + s.ensure_directories + s.lock_create + s.settle + s.caller_directories + 2 * s.secure_file;
}

int bench(int iterations) {
  HMODULE module = ::LoadLibraryW(L"sealvault.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "sealvault.dll did not load\n");
    return 1;
  }
  Library lib;
  // Casting through void* turns the untyped export address into the typed function pointer.
  lib.execute = reinterpret_cast<svlt_execute_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_execute")));
  lib.release =
      reinterpret_cast<svlt_buffer_free_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_buffer_free")));
  if (lib.execute == nullptr || lib.release == nullptr) {
    std::fprintf(stderr, "sealvault.dll lacks its exports\n");
    return 1;
  }

  // If this root is not where the library keeps its stores, size_on_disk finds nothing and every
  // file_after is 0.
  const fs::path root = zolmen::matrix_rust_platform::determine_root();
  // The random eight-character suffix keeps two runs from sharing one scratch directory.
  const fs::path scratch = fs::temp_directory_path() / ("sealvault-bench-" + random_store_id().substr(0, 8));
  fs::create_directories(scratch);

  const std::vector<std::uint8_t> cache(kCacheSize, 0x5a);
  const std::vector<std::uint8_t> state{'b', 'e', 'n', 'c', 'h', '\n'};
  // Order matters: rows are indexed 0 to 5 below and matched by position to kinds in the second
  // table.
  Row rows[] = {{"open_or_create (new)"}, {"open_existing"}, {"put_cache (64 KiB)"},
                {"commit_state"},         {"clear_cache"},   {"wipe"}};
  std::vector<LibrarySteps> steps;
  std::vector<StandinArithmetic> arithmetic;

  // One fresh store per iteration walks the whole life, so every request
  // meets the state it would meet in use.
  for (int i = 0; i < iterations; ++i) {
    // A new id each iteration names a store, a key and a sealed file not used by earlier
    // iterations.
    const std::string id = random_store_id();
    // This name is handed to time_platform_calls so it opens the store's own key, as the request
    // does.
    const std::wstring key_name = L"ZOLMEN.RizuduRovo.Platform.v2." + std::wstring(id.begin(), id.end());
    const fs::path sealed = root / std::wstring(id.begin(), id.end()) / L"sealed-state.v3";

    // Times the request first and its platform calls straight after, which is what paired_ratio
    // pairs. file_after can only be read once the request has run, so the shape is taken by value
    // and completed here. The returned size becomes the next request's file_before.
    auto measure = [&](Row& row, RequestShape shape, const std::function<int()>& body) {
      int code = 0;
      row.request.push_back(elapsed(body, code));
      if (code != SVLT_OK) row.failures += 1;
      shape.file_after = size_on_disk(sealed);
      row.platform.push_back(time_platform_calls(shape, key_name, scratch));
      return shape.file_after;
    };

    RequestShape create;
    create.writes = create.creates = true;
    create.inner_after = kInnerFixed;
    // file carries the sealed size from one request to the next.
    std::size_t file = measure(rows[0], create, [&] { return run(lib, SVLT_OP_OPEN_OR_CREATE, id, 0, kEpoch); });

    RequestShape open;
    open.reads = true;
    open.file_before = file;
    open.inner_before = kInnerFixed;
    measure(rows[1], open, [&] { return run(lib, SVLT_OP_OPEN_EXISTING, id, 0, kEpoch); });

    // Library steps are timed once per iteration, between open and the writes, for a file of the
    // sealed size plus 64 KiB.
    steps.push_back(time_library_steps(id, file + kCacheSize));

    // A write: read what is there, then seal the new state.
    auto write = [&](Row& row, std::size_t payloads_before, std::size_t payloads_after,
                     const std::function<int()>& body) {
      // Each write reads the old sealed file and writes the new one, e.g. commit_state: inner
      // before 204 + 65,536 = 65,740, after 65,740 + 6 = 65,746.
      RequestShape shape;
      shape.reads = shape.writes = true;
      shape.file_before = file;
      shape.inner_before = kInnerFixed + payloads_before;
      shape.payloads_before = payloads_before;
      shape.inner_after = kInnerFixed + payloads_after;
      shape.payloads_after = payloads_after;
      // Updating file lets the next write start from this write's output size.
      file = measure(row, shape, body);
    };
    // p1 is 1, 2 and 3 across the three writes.
    write(rows[2], 0, kCacheSize, [&] { return run(lib, SVLT_OP_PUT_CACHE, id, 1, 0, cache); });
    write(rows[3], kCacheSize, kCacheSize + state.size(),
          [&] { return run(lib, SVLT_OP_COMMIT_STATE, id, 2, kEpoch, state); });
    // clear_cache leaves only the 6 state bytes as payload.
    write(rows[4], kCacheSize + state.size(), state.size(), [&] { return run(lib, SVLT_OP_CLEAR_CACHE, id, 3, 0); });

    // Only wipes is set, so every size but the measured file_after stays 0.
    RequestShape wipe;
    wipe.wipes = true;
    measure(rows[5], wipe, [&] { return run(lib, SVLT_OP_WIPE, id, 0, 0); });

    arithmetic.push_back(time_standin_arithmetic());
  }
  std::error_code ignored;
  // Errors are ignored so the tables still print if the scratch directory cannot be removed.
  fs::remove_all(scratch, ignored);

  std::printf("Each request beside the platform calls it cannot avoid, timed alone on inputs of the same sizes\n");
  std::printf(
      "(medians in ms; ratio = median of each request / the platform calls timed right after it,\n"
      " target at most 1.10)\n\n");
  // rest is the request median minus the platform total median, so it goes negative when the
  // platform side ran slower.
  std::printf("%-22s %9s %9s %6s %8s | %8s %7s %7s %7s %7s | %s\n", "request", "request", "platform", "ratio", "rest",
              "key", "dpapi", "sha256", "files", "random", "failures");
  for (const Row& row : rows) {
    const double request = median(row.request);
    const double platform = row.platform_total();
    std::printf("%-22s %9.2f %9.2f %6.2f %8.2f | %8.2f %7.2f %7.2f %7.2f %7.2f | %d\n", row.name, request, platform,
                row.paired_ratio(), request - platform, row.platform_median(&PlatformShare::key),
                row.platform_median(&PlatformShare::dpapi), row.platform_median(&PlatformShare::sha256),
                row.platform_median(&PlatformShare::files), row.platform_median(&PlatformShare::random), row.failures);
  }

  // Takes the median of one LibrarySteps field across iterations.
  auto step = [&](double LibrarySteps::*part) {
    std::vector<double> v;
    for (const LibrarySteps& s : steps) v.push_back(s.*part);
    return median(v);
  };
  LibrarySteps m;
  // A field left out of this list keeps whatever m was built with instead of a median.
  for (double LibrarySteps::*part :
       {&LibrarySteps::paths, &LibrarySteps::ensure_directories, &LibrarySteps::lock_create, &LibrarySteps::lock_open,
        &LibrarySteps::settle, &LibrarySteps::caller_directories, &LibrarySteps::verify_directories,
        &LibrarySteps::secure_file, &LibrarySteps::atomic_write}) {
    m.*part = step(part);
  }
  std::printf("\nWhere the rest goes: the library's own steps, timed alone (medians in ms)\n");
  std::printf("  paths (known folder, root, store)             %7.2f\n", m.paths);
  std::printf("  root and store directory (owner, access list) %7.2f\n", m.ensure_directories);
  std::printf("  store lock, create mode (fence secured)       %7.2f\n", m.lock_create);
  std::printf("  store lock, open-existing mode                %7.2f\n", m.lock_open);
  std::printf("  marker and left-over pending files            %7.2f\n", m.settle);
  std::printf("  state and cache directories (access list)     %7.2f\n", m.caller_directories);
  std::printf("  four directories verified (owner only)        %7.2f\n", m.verify_directories);
  std::printf("  one file secured (owner, access list)         %7.2f\n", m.secure_file);
  std::printf(
      "  a 64 KiB sealed file written through its pending file, all told: %.2f\n"
      "  (the files share above is the bare write + flush + replace of the same size)\n",
      m.atomic_write);
  std::printf("\n%-22s %8s %8s %12s\n", "request", "rest", "steps", "unexplained");
  // One kind per row, in the order of rows; the three writes share one steps sum.
  const char* kinds[] = {"open_or_create", "open_existing", "write", "write", "write", "wipe"};
  for (std::size_t r = 0; r < 6; ++r) {
    // unexplained is rest minus steps, e.g. rest 3.10 and steps 2.40 leave 0.70 covered by
    // neither.
    const double rest = median(rows[r].request) - rows[r].platform_total();
    const double own = steps_of(kinds[r], m);
    std::printf("%-22s %8.2f %8.2f %12.2f\n", rows[r].name, rest, own, rest - own);
  }

  std::vector<double> private_ops;
  std::vector<double> public_ops;
  for (const StandinArithmetic& a : arithmetic) {
    if (!a.measured) continue;
    private_ops.push_back(a.private_op);
    public_ops.push_back(a.public_op);
  }
  // These lines print only if at least one iteration measured the arithmetic.
  if (!private_ops.empty()) {
    std::printf(
        "\nOf the key share, the key-storage stand-in's own RSA-3072 arithmetic: private operation %.2f ms\n"
        "(every unwrap), public operation %.2f ms (every wrap). On Windows the provider does this work.\n",
        median(private_ops), median(public_ops));
  }
  std::printf(
      "A new store's key generation varies by hundreds of ms from key to key, so its row's ratio says\n"
      "little; the other rows compare like with like.\n");
  std::printf("(%d iterations)\n", iterations);
  return 0;
}

}  // namespace
}  // namespace storage_bench

int main(int argc, char** argv) {
  // A count below 1, or one atoi cannot read (giving 0), becomes 1; no argument gives 30.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  return storage_bench::bench(iterations);
}
