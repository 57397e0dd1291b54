// No block released while the revoke authority works may still hold its
// secrets: account and device, the authorisation handle (as bytes and as
// its table key) and value, and the binding key, through provisioning,
// registration, a refused and a granted acquire, the lease's life and the
// core's end; and the request decoder's copies once the request is gone.
#include <gtest/gtest.h>

#include <flutter/encodable_value.h>
#include <zolmen/lower_hex.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "revoke/provisioning/revoke_provisioning.h"
#include "revoke/revoke_authority_core.h"
#include "revoke/revoke_requests.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;

constexpr char kSecretAccount[] = "@wiped-account-5c1e:example.org";
constexpr char kSecretDevice[] = "WIPEDDEVICE7d42";
constexpr std::uint64_t kSecretIncarnation = 3;

AuthorizationEntry SecretAuthorization(const SecretBlock& handle, const SecretBlock& value) {
  AuthorizationEntry entry;
  entry.account = SecretText(std::string(kSecretAccount));
  entry.device = SecretText(std::string(kSecretDevice));
  entry.binding_incarnation = kSecretIncarnation;
  entry.native_revision = 1;
  entry.authorization_handle = handle;
  entry.authorization_value = value;
  return entry;
}

TEST(RevokeSecretWiping, TheCoreLeavesNoSecretInReleasedMemory) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  // The test's own copies, made before the watch begins and released after.
  const SecretBlock binding_key = Block(0x51);
  const SecretBlock handle = Block(0x33);
  const SecretBlock refused_handle = Block(0x77);
  const SecretBlock value = Block(0xC3);
  const std::string handle_key = LowerHex(handle.data(), handle.size()).substr(0, 32);

  test_support::FreedMemoryWatch watch;
  watch.WatchText(kSecretAccount);
  watch.WatchText(kSecretDevice);
  watch.WatchBytes(binding_key.data(), 16);
  watch.WatchBytes(handle.data(), 16);
  watch.WatchBytes(value.data(), 16);
  watch.WatchText(handle_key);

  ASSERT_TRUE(ProvisionBinding(directory.path(), kSecretIncarnation, binding_key, kSecretAccount, kSecretDevice));
  auto core = std::make_unique<RevokeAuthorityCore>(directory.path(), 11);
  // Registered for another device: consumed and refused.
  AuthorizationEntry refused = SecretAuthorization(refused_handle, value);
  refused.device = SecretText(std::string("OTHER") + kSecretDevice);
  ASSERT_TRUE(core->RegisterAuthorization(std::move(refused)));
  EXPECT_FALSE(core->Acquire(kSecretAccount, kSecretDevice, kSecretIncarnation, 1, refused_handle).status.succeeded);

  ASSERT_TRUE(core->RegisterAuthorization(SecretAuthorization(handle, value)));
  const AcquireResult granted = core->Acquire(kSecretAccount, kSecretDevice, kSecretIncarnation, 1, handle);
  ASSERT_TRUE(granted.status.succeeded) << static_cast<int>(granted.status.code);
  EXPECT_TRUE(core->IsCurrent(granted.lease).succeeded);
  EXPECT_TRUE(core->MarkCompleted(granted.lease).succeeded);
  EXPECT_TRUE(core->Release(granted.lease).succeeded);
  // A lease and an authorisation still held when the core goes.
  ASSERT_TRUE(core->RegisterAuthorization(SecretAuthorization(refused_handle, value)));
  core.reset();
}

TEST(RevokeSecretWiping, TheAcquireDecoderLeavesNoCopyOfAccountOrDevice) {
  using flutter::EncodableMap;
  using flutter::EncodableValue;
  // The argument as the engine hands it over, made before the watch.
  const EncodableValue argument(EncodableMap{
      {EncodableValue("schema_version"), EncodableValue(1)},
      {EncodableValue("account"), EncodableValue(std::string(kSecretAccount))},
      {EncodableValue("device"), EncodableValue(std::string(kSecretDevice))},
      {EncodableValue("binding_incarnation"), EncodableValue(3)},
      {EncodableValue("native_revision"), EncodableValue(1)},
      {EncodableValue("authorization_handle"), EncodableValue(std::vector<std::uint8_t>(32, 0x5A))},
  });

  test_support::FreedMemoryWatch watch;
  watch.WatchText(kSecretAccount);
  watch.WatchText(kSecretDevice);
  std::optional<AcquireRequest> request = DecodeAcquireRequest(&argument);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->account.view(), kSecretAccount);
  request.reset();
}

}  // namespace
}  // namespace zolmen::revoke
