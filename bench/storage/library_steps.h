#pragma once
// The library's own steps around the platform calls, timed alone through
// its internals on a live store: where a request's time goes beyond them.
#include <cstddef>
#include <string>

namespace storage_bench {

struct LibrarySteps {
  double paths = 0;               // known folder, root and store paths
  double ensure_directories = 0;  // root and store directory: create if missing, owner, access list
  double lock_create = 0;         // process lock, named mutex, fence file (owner, access list), range lock
  double lock_open = 0;           // the same without creating or securing
  double settle = 0;              // the look for a marker and left-over pending files
  double caller_directories = 0;  // "state" and "cache": owner and access list
  double verify_directories = 0;  // root, store, "state", "cache": owner only
  double secure_file = 0;         // owner and access list of one file
  double atomic_write = 0;        // a file of the sealed file's size written through its pending file
};

// Times each step once on the live store `store_id`; `file_size` is the
// size of the sealed file the atomic write stands for.
LibrarySteps time_library_steps(const std::string& store_id, std::size_t file_size);

}  // namespace storage_bench
