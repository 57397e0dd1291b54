// Median and worst time of each storage request, through sealvault.dll loaded
// by name. Prints a table; asserts nothing.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sealvault.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Library {
  svlt_execute_fn execute = nullptr;
  svlt_buffer_free_fn release = nullptr;
};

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
  svlt_buffer out{0, nullptr, 0};
  const std::int64_t p2 = op == SVLT_OP_COMMIT_STATE ? p3 : 0;
  const int code = lib.execute(op, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), p1, p2, p3,
                               payload.empty() ? nullptr : payload.data(), payload.size(), &out);
  if (out.handle != 0) lib.release(&out);
  return code;
}

struct Row {
  const char* name;
  std::vector<double> ms;
  int failures = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Times one request and counts it when it does not succeed.
void measure(Row& row, const std::function<int()>& body) {
  const auto start = Clock::now();
  const int code = body();
  row.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  if (code != 0) row.failures += 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  HMODULE module = ::LoadLibraryW(L"sealvault.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "sealvault.dll did not load\n");
    return 1;
  }
  Library lib;
  lib.execute = reinterpret_cast<svlt_execute_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_execute")));
  lib.release =
      reinterpret_cast<svlt_buffer_free_fn>(reinterpret_cast<void*>(::GetProcAddress(module, "svlt_buffer_free")));
  if (lib.execute == nullptr || lib.release == nullptr) {
    std::fprintf(stderr, "sealvault.dll lacks its exports\n");
    return 1;
  }

  constexpr std::int64_t epoch = 9;
  const std::vector<std::uint8_t> cache(64 * 1024, 0x5a);
  const std::vector<std::uint8_t> state{'b', 'e', 'n', 'c', 'h', '\n'};
  Row rows[] = {{"open_or_create (new store)", {}},  {"open_existing", {}}, {"put_cache (64 KiB)", {}},
                {"commit_state", {}},                {"clear_cache", {}},   {"wipe", {}}};

  // One fresh store per iteration walks the whole life, so every request
  // meets the state it would meet in use.
  for (int i = 0; i < iterations; ++i) {
    const std::string id = random_store_id();
    measure(rows[0], [&] { return run(lib, SVLT_OP_OPEN_OR_CREATE, id, 0, epoch); });
    measure(rows[1], [&] { return run(lib, SVLT_OP_OPEN_EXISTING, id, 0, epoch); });
    measure(rows[2], [&] { return run(lib, SVLT_OP_PUT_CACHE, id, 1, 0, cache); });
    measure(rows[3], [&] { return run(lib, SVLT_OP_COMMIT_STATE, id, 2, epoch, state); });
    measure(rows[4], [&] { return run(lib, SVLT_OP_CLEAR_CACHE, id, 3, 0); });
    measure(rows[5], [&] { return run(lib, SVLT_OP_WIPE, id, 0, 0); });
  }

  std::printf("%-28s %10s %10s %9s\n", "request", "median ms", "worst ms", "failures");
  for (const Row& row : rows) {
    const double worst = row.ms.empty() ? 0.0 : *std::max_element(row.ms.begin(), row.ms.end());
    std::printf("%-28s %10.2f %10.2f %9d\n", row.name, median(row.ms), worst, row.failures);
  }
  std::printf("(%d iterations)\n", iterations);
  return 0;
}
