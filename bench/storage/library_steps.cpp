/*
 * Times the library's store steps one at a time on a live store. It derives the paths, creates the
 * directories, takes the lock, settles left-over files, secures and verifies directories and one
 * file, and finally does one atomic replace. Every step after the first uses the paths it derived,
 * and the steps from settle onward run while an open_existing lock is held. An exception ends the
 * timing, so the failing step and all steps after it stay at zero.
 */
#include "library_steps.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "left_over_files.h"
#include "store_layout.h"

namespace storage_bench {
namespace {

namespace lib = zolmen::matrix_rust_platform;
using Clock = std::chrono::steady_clock;

// Returns the milliseconds spent in body. Anything body returns is discarded, so each step is
// timed by its side effects alone.
template <typename F>
double timed(F&& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

LibrarySteps time_library_steps(const std::string& store_id, std::size_t file_size) {
  LibrarySteps t;
  try {
    lib::StorePaths paths;
    t.paths = timed([&] { paths = lib::derive_paths(lib::determine_root(), store_id); });
    t.ensure_directories = timed([&] { lib::ensure_store_directories(paths); });
    // In both lock steps the lock lives only inside the lambda, so releasing it falls within the
    // timed span and the next step starts with no lock held.
    t.lock_create = timed([&] { const lib::StoreLock lock = lib::acquire_store_lock(paths, lib::LockMode::create); });
    t.lock_open =
        timed([&] { const lib::StoreLock lock = lib::acquire_store_lock(paths, lib::LockMode::open_existing); });
    // This lock is held to the end of the try block, so all the following steps run under it.
    const lib::StoreLock lock = lib::acquire_store_lock(paths, lib::LockMode::open_existing);
    t.settle = timed([&] { lib::settle_left_over_files(paths); });
    t.caller_directories = timed([&] {
      lib::ensure_private_directory(paths.state_dir);
      lib::ensure_private_directory(paths.cache_dir);
    });
    t.verify_directories = timed([&] {
      for (const auto* dir : {&paths.root, &paths.store_dir, &paths.state_dir, &paths.cache_dir}) {
        lib::verify_private_directory(*dir);
      }
    });
    t.secure_file = timed([&] { lib::check_owner(paths.state_file, lib::PrivateAcl::apply); });

    // Beside the store's files, in the same private directory, then removed.
    const std::vector<std::uint8_t> bytes(file_size, 0x5a);
    const auto target = paths.store_dir / L"bench-target";
    const auto pending = paths.store_dir / L".bench-target.pending";
    // An untimed create comes first, so the timed write replaces an existing file.
    lib::atomic_write_file(target, pending, bytes.data(), bytes.size(), lib::WriteMode::create);
    t.atomic_write =
        timed([&] { lib::atomic_write_file(target, pending, bytes.data(), bytes.size(), lib::WriteMode::replace); });
    ::DeleteFileW(target.c_str());
  } catch (...) {
    // A step that fails here leaves its figure at 0; the requests' own
    // failures are counted by the request rows.
  }
  return t;
}

}  // namespace storage_bench
