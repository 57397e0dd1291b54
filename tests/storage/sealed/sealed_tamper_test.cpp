// A sealed state that was changed, cut, swapped, or separated from its key
// must be refused by every request, and nothing may paper over the damage.
#include <windows.h>
#include <bcrypt.h>

#include <filesystem>

#include "store_fixture.h"

namespace sealvault_test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kEpoch = 77;
const std::vector<int> kAllIntegrity(5, SVLT_E_INTEGRITY);

class TamperTest : public StoreTest {
 protected:
  // A live store at generation 3 with both payloads set.
  StoreView live_store(const std::string& id) {
    const StoreView view = create(id, kEpoch);
    EXPECT_EQ(vault().commit_state(id, 1, kEpoch, kEpoch, Bytes{'s', 't', '\n'}).code, SVLT_OK);
    EXPECT_EQ(vault().put_cache(id, 2, Bytes{'c', 'a', 'c', 'h', 'e'}).code, SVLT_OK);
    return view;
  }
};

TEST_F(TamperTest, EverySingleByteChangeIsRefusedByEveryRequest) {
  const std::string id = new_store_id();
  const StoreView view = live_store(id);
  const fs::path file = state_file_of(view);
  const Bytes original = read_file(file);
  ASSERT_GT(original.size(), 84u + 384u);

  // Every offset: a change anywhere must be caught before anything is used.
  for (std::size_t offset = 0; offset < original.size(); ++offset) {
    Bytes changed = original;
    changed[offset] ^= static_cast<std::uint8_t>(offset % 2 == 0 ? 0x01 : 0x80);
    write_file(file, changed);
    ASSERT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity) << "offset " << offset;
    ASSERT_EQ(read_file(file), changed) << "offset " << offset;
  }

  write_file(file, Bytes(original.begin(), original.end() - 1));
  EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity) << "truncated by one byte";
  Bytes longer = original;
  longer.push_back(0);
  write_file(file, longer);
  EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity) << "one byte appended";

  // The untouched file still opens: the refusals above were about the bytes.
  write_file(file, original);
  const Reply restored = vault().open_existing(id, kEpoch);
  ASSERT_EQ(restored.code, SVLT_OK);
  EXPECT_EQ(restored.view.generation, 3);
}

// Puts a valid closing digest on changed bytes, so that the change reaches
// the key and DPAPI layers instead of stopping at the digest.
void restamp(Bytes& file) {
  ASSERT_GE(file.size(), 32u);
  const std::size_t body = file.size() - 32;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  ASSERT_EQ(::BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
  const NTSTATUS status =
      ::BCryptHash(sha256, nullptr, 0, file.data(), static_cast<ULONG>(body), file.data() + body, 32);
  ::BCryptCloseAlgorithmProvider(sha256, 0);
  ASSERT_EQ(status, 0);
}

TEST_F(TamperTest, ChangesBehindAValidDigestNeverYieldAnotherState) {
  const std::string id = new_store_id();
  const StoreView view = live_store(id);
  const fs::path file = state_file_of(view);
  const Bytes original = read_file(file);
  Bytes same = original;
  restamp(same);
  ASSERT_EQ(same, original) << "the digest is not SHA-256 over the bytes before it";

  const Reply before = vault().open_existing(id, kEpoch);
  ASSERT_EQ(before.code, SVLT_OK);
  constexpr std::size_t kBlobStart = 52 + 384;

  // Any change to the wrapped secret breaks OAEP: refused by every request.
  for (std::size_t offset = 52; offset < kBlobStart; offset += 11) {
    Bytes changed = original;
    changed[offset] ^= 0x10;
    restamp(changed);
    write_file(file, changed);
    ASSERT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity) << "offset " << offset;
    ASSERT_EQ(read_file(file), changed);
  }

  // In the DPAPI blob some header bytes are not covered by its own MAC (which
  // ones depends on the platform); a change may pass there, but it must never
  // yield a state other than the sealed one.
  for (std::size_t offset = kBlobStart; offset < original.size() - 32; offset += 7) {
    Bytes changed = original;
    changed[offset] ^= 0x10;
    restamp(changed);
    write_file(file, changed);
    const Reply reply = vault().open_existing(id, kEpoch);
    ASSERT_TRUE(reply.code == SVLT_E_INTEGRITY || reply.code == SVLT_OK)
        << "offset " << offset << " code " << reply.code;
    if (reply.code == SVLT_OK) {
      EXPECT_EQ(reply.view.generation, before.view.generation) << "offset " << offset;
      EXPECT_EQ(reply.view.first_secret, before.view.first_secret) << "offset " << offset;
      EXPECT_EQ(reply.view.second_secret, before.view.second_secret) << "offset " << offset;
      EXPECT_EQ(reply.view.state_payload, before.view.state_payload) << "offset " << offset;
      EXPECT_EQ(reply.view.cache_payload, before.view.cache_payload) << "offset " << offset;
    }
  }

  // Another store's sealed parts under this store's header and digest.
  const std::string other = new_store_id();
  const StoreView theirs = live_store(other);
  Bytes foreign = read_file(state_file_of(theirs));
  std::copy(original.begin() + 12, original.begin() + 44, foreign.begin() + 12);
  restamp(foreign);
  write_file(file, foreign);
  EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity);

  write_file(file, original);
  EXPECT_EQ(vault().open_existing(id, kEpoch).code, SVLT_OK);
}

TEST_F(TamperTest, AnIntactFileOfAnotherStoreIsRefused) {
  const std::string id = new_store_id();
  const std::string other = new_store_id();
  const StoreView mine = live_store(id);
  const StoreView theirs = live_store(other);
  write_file(state_file_of(mine), read_file(state_file_of(theirs)));
  EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity);
  // The other store is not affected.
  EXPECT_EQ(vault().open_existing(other, kEpoch).code, SVLT_OK);
}

TEST_F(TamperTest, AMissingKeyWithTheFileInPlaceIsRefused) {
  const std::string id = new_store_id();
  const StoreView view = live_store(id);
  ASSERT_TRUE(delete_store_key(id));
  EXPECT_EQ(codes_of_every_request(id, 3, kEpoch), kAllIntegrity);
  EXPECT_TRUE(fs::exists(state_file_of(view)));
  EXPECT_FALSE(store_key_exists(id));
}

TEST_F(TamperTest, AKeyWithoutItsFileIsNeverAdopted) {
  const std::string id = new_store_id();
  const StoreView view = live_store(id);
  fs::remove(state_file_of(view));
  EXPECT_EQ(vault().open_or_create(id, kEpoch).code, SVLT_E_NOT_FOUND);
  EXPECT_EQ(vault().open_existing(id, kEpoch).code, SVLT_E_NOT_FOUND);
  EXPECT_FALSE(fs::exists(state_file_of(view)));
  EXPECT_TRUE(store_key_exists(id));

  // Left-over directories without a key or file are not adopted either.
  const std::string remnant = new_store_id();
  const StoreView other = create(remnant, kEpoch);
  fs::remove(state_file_of(other));
  ASSERT_TRUE(delete_store_key(remnant));
  EXPECT_EQ(vault().open_or_create(remnant, kEpoch).code, SVLT_E_NOT_FOUND);
  EXPECT_FALSE(store_key_exists(remnant));
}

}  // namespace
}  // namespace sealvault_test
