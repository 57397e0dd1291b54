// Every request path of the storage library, run in this process under the
// freed-memory check: no released block may still hold a store secret, a
// record secret, a payload or a decrypted inner record, whether the request
// succeeds, fails after reading, or leaves its result to the library's unload.
#include <gtest/gtest.h>

#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "buffer_table.h"
#include "byte_order.h"
#include "freed_memory_check.h"
#include "import_redirect.h"
#include "record_types.h"
#include "request_dispatch.h"
#include "store_layout.h"
#include "zolmen/lower_hex.h"
#include "zolmen/secure_bytes.h"

namespace zolmen::matrix_rust_platform {
namespace {

using test_support::FreedMemoryWatch;

constexpr char kStateMarker[] = "StateMarker-sealed-9Fq2";
constexpr char kCacheMarker[] = "CacheMarker-sealed-3Kd7";
constexpr std::int64_t kEpoch = 7701;

// Secrets come from the system's random generator; while a watch is live,
// each 32-byte output (the two store secrets, every record secret) is
// watched as soon as it is drawn. The redirection lives in this program's
// import table only.
using GenRandomFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
GenRandomFunction g_real_gen_random = nullptr;
FreedMemoryWatch* g_watch = nullptr;
int g_watched_secrets = 0;

NTSTATUS WINAPI WatchedGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags) {
  const NTSTATUS status = g_real_gen_random(algorithm, buffer, size, flags);
  if (status >= 0 && g_watch != nullptr && size == kSecretSize) {
    g_watch->WatchBytes(buffer, size);
    ++g_watched_secrets;
  }
  return status;
}

SecureBytes BytesOf(const std::string& text) { return SecureBytes(text.begin(), text.end()); }

class StoreSecretsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_real_gen_random =
        reinterpret_cast<GenRandomFunction>(::GetProcAddress(::GetModuleHandleW(L"bcrypt.dll"), "BCryptGenRandom"));
    if (g_real_gen_random != nullptr &&
        test_support::RedirectImport(L"bcrypt.dll", "BCryptGenRandom", reinterpret_cast<void*>(&WatchedGenRandom)) ==
            nullptr) {
      g_real_gen_random = nullptr;
    }
  }

  void SetUp() override {
    ASSERT_NE(g_real_gen_random, nullptr) << "this program draws no random bytes through bcrypt.dll";
    std::uint8_t bytes[32];
    ASSERT_GE(g_real_gen_random(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
    id_ = LowerHex(bytes, sizeof bytes);
  }

  void TearDown() override {
    g_watch = nullptr;
    BufferTable table;
    svlt_buffer out{};
    EXPECT_EQ(Run(table, SVLT_OP_WIPE, 0, 0, 0, nullptr, out), SVLT_OK);
  }

  std::int32_t Run(BufferTable& table, std::uint32_t op, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                   const SecureBytes* payload, svlt_buffer& out) const {
    RequestArgs args;
    args.op = op;
    args.id = reinterpret_cast<const std::uint8_t*>(id_.data());
    args.id_len = id_.size();
    args.p1 = p1;
    args.p2 = p2;
    args.p3 = p3;
    if (payload != nullptr) {
      args.payload = payload->data();
      args.payload_len = payload->size();
    }
    return execute_request(table, args, &out);
  }

  // Runs a request that must succeed and frees its result; the generation it reported.
  std::int64_t RunAndFree(BufferTable& table, std::uint32_t op, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                          const SecureBytes* payload = nullptr) const {
    svlt_buffer out{};
    EXPECT_EQ(Run(table, op, p1, p2, p3, payload, out), SVLT_OK) << "op " << op;
    if (out.data == nullptr) return 0;
    const auto generation = static_cast<std::int64_t>(load_u64_le(out.data + 24));
    EXPECT_EQ(table.free(&out), SVLT_OK);
    return generation;
  }

  std::string id_;
};

TEST_F(StoreSecretsTest, NoRequestLeavesASecretOrPayloadInReleasedMemory) {
  const SecureBytes state = BytesOf(std::string("state ") + kStateMarker + "\n");
  const SecureBytes cache = BytesOf(std::string(300, 'c') + kCacheMarker + std::string(300, 'c'));

  FreedMemoryWatch watch;
  watch.WatchText(kStateMarker);
  watch.WatchText(kCacheMarker);
  g_watch = &watch;
  g_watched_secrets = 0;
  {
    BufferTable table;
    EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_OR_CREATE, 0, 0, kEpoch), 1);
    EXPECT_EQ(g_watched_secrets, 3) << "two store secrets and one record secret";
    EXPECT_EQ(RunAndFree(table, SVLT_OP_PUT_CACHE, 1, 0, 0, &cache), 2);
    EXPECT_EQ(RunAndFree(table, SVLT_OP_COMMIT_STATE, 2, kEpoch, kEpoch, &state), 3);
    EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_EXISTING, 0, 0, kEpoch), 3);
    EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_OR_CREATE, 0, 0, kEpoch), 3);

    // Failures after the state was read and decrypted: the registered result
    // is dropped and every plaintext copy goes.
    svlt_buffer refused{};
    EXPECT_EQ(Run(table, SVLT_OP_PUT_CACHE, 1, 0, 0, &cache, refused), SVLT_E_CONFLICT);
    EXPECT_EQ(Run(table, SVLT_OP_COMMIT_STATE, 3, kEpoch, kEpoch, &state, refused), SVLT_E_CONFLICT);
    EXPECT_EQ(Run(table, SVLT_OP_OPEN_EXISTING, 0, 0, kEpoch + 1, nullptr, refused), SVLT_E_CONFLICT);
    EXPECT_EQ(refused.handle, 0u);

    EXPECT_EQ(RunAndFree(table, SVLT_OP_CLEAR_CACHE, 3, 0, 0), 4);

    // Results the caller never frees are zeroed when the table goes (the
    // library's unload).
    svlt_buffer kept{};
    EXPECT_EQ(Run(table, SVLT_OP_OPEN_EXISTING, 0, 0, kEpoch, nullptr, kept), SVLT_OK);
    svlt_buffer kept_too{};
    EXPECT_EQ(Run(table, SVLT_OP_OPEN_OR_CREATE, 0, 0, kEpoch, nullptr, kept_too), SVLT_OK);
  }
  EXPECT_EQ(g_watched_secrets, 3 + 3) << "one new record secret per write";
  g_watch = nullptr;
  EXPECT_GT(watch.ScannedBlocks(), 0u);
}

TEST_F(StoreSecretsTest, SettlingALeftOverPendingStateLeavesNoPlaintextInReleasedMemory) {
  const SecureBytes cache = BytesOf(std::string(300, 'c') + kCacheMarker + std::string(300, 'c'));
  BufferTable table;
  EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_OR_CREATE, 0, 0, kEpoch), 1);
  EXPECT_EQ(RunAndFree(table, SVLT_OP_PUT_CACHE, 1, 0, 0, &cache), 2);
  const StorePaths paths = derive_paths(determine_root(), id_);

  FreedMemoryWatch watch;
  watch.WatchText(kCacheMarker);
  g_watch = &watch;
  // Beside a sound committed file the remnant is dropped once that file is
  // verified; with no committed file the remnant is verified and finished.
  ASSERT_TRUE(::CopyFileW(paths.state_file.c_str(), paths.state_pending.c_str(), TRUE));
  EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_EXISTING, 0, 0, kEpoch), 2);
  EXPECT_FALSE(path_exists(paths.state_pending));
  ASSERT_TRUE(::MoveFileW(paths.state_file.c_str(), paths.state_pending.c_str()));
  EXPECT_EQ(RunAndFree(table, SVLT_OP_OPEN_EXISTING, 0, 0, kEpoch), 2);
  EXPECT_TRUE(is_plain_file(paths.state_file));
  EXPECT_FALSE(path_exists(paths.state_pending));
  g_watch = nullptr;
  EXPECT_GT(watch.ScannedBlocks(), 0u);
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
