#pragma once
// The test side of sealvault.dll: loads it by name, runs requests, decodes
// results, and reaches the files and keys a store leaves behind.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sealvault.h"

namespace sealvault_test {

using Bytes = std::vector<std::uint8_t>;

// A decoded result record.
struct StoreView {
  std::int64_t generation = 0;
  std::int64_t origin_epoch = 0;
  std::int64_t binding_epoch = 0;
  Bytes first_secret;
  Bytes second_secret;
  Bytes state_payload;
  Bytes cache_payload;
  std::filesystem::path state_dir;
  std::filesystem::path cache_dir;
};

struct Reply {
  int code = -1;
  StoreView view;  // filled only when code is 0 and a result came back
};

class Vault {
 public:
  // The process-wide instance; null functions when the DLL did not load.
  static const Vault& get();
  bool loaded() const { return execute_ != nullptr && free_ != nullptr; }

  Reply run(std::uint32_t op, const std::string& id, std::int64_t p1, std::int64_t p2, std::int64_t p3,
            const Bytes& payload = {}) const;

  Reply open_or_create(const std::string& id, std::int64_t epoch) const {
    return run(SVLT_OP_OPEN_OR_CREATE, id, 0, 0, epoch);
  }
  Reply commit_state(const std::string& id, std::int64_t generation, std::int64_t origin, std::int64_t binding,
                     const Bytes& payload) const {
    return run(SVLT_OP_COMMIT_STATE, id, generation, origin, binding, payload);
  }
  Reply put_cache(const std::string& id, std::int64_t generation, const Bytes& payload) const {
    return run(SVLT_OP_PUT_CACHE, id, generation, 0, 0, payload);
  }
  Reply clear_cache(const std::string& id, std::int64_t generation) const {
    return run(SVLT_OP_CLEAR_CACHE, id, generation, 0, 0);
  }
  int wipe(const std::string& id) const { return run(SVLT_OP_WIPE, id, 0, 0, 0).code; }
  Reply open_existing(const std::string& id, std::int64_t epoch) const {
    return run(SVLT_OP_OPEN_EXISTING, id, 0, 0, epoch);
  }

 private:
  Vault();
  svlt_execute_fn execute_ = nullptr;
  svlt_buffer_free_fn free_ = nullptr;
};

// A fresh random identifier: 64 lower-case hexadecimal characters.
std::string random_store_id();

// The codes of all five non-wipe requests on a store, given its counters.
std::vector<int> codes_of_every_request(const std::string& id, std::int64_t generation, std::int64_t epoch);

// Files of a store, found from the directories its result names.
std::filesystem::path store_dir_of(const StoreView& view);
std::filesystem::path state_file_of(const StoreView& view);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// Deletes the store's persisted key; false when it could not be opened or deleted.
bool delete_store_key(const std::string& id);
bool store_key_exists(const std::string& id);

// The key's "Length" and "Export Policy"; false when it cannot be opened or read.
bool store_key_properties(const std::string& id, unsigned long& length, unsigned long& export_policy);

}  // namespace sealvault_test
