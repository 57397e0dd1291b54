/*
 * Computes the HMAC-SHA-256 binding tags through CNG and draws random handles and fencing tokens
 * from DrawSystemRandom. Each tag gets its own hash object keyed by the binding key, and its
 * message is fed in parts. Callers get false or an empty optional on any failure, never a partly
 * filled result.
 */
#include "revoke_crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <zolmen/secure_wipe.h>
#include <zolmen/unique_cng.h>

#include <climits>
#include <initializer_list>

#include "system_random.h"

namespace zolmen::revoke {
namespace {

// Both labels are hashed with their terminating zero byte.
constexpr char kAccountLabel[] = "zolmen-closed-revoke-account-v1";
constexpr char kDeviceLabel[] = "zolmen-closed-revoke-device-v1";
static_assert(sizeof kAccountLabel == 32 && sizeof kDeviceLabel == 31);

// Only a draw whose sole set bit is the top one is retried, up to this many times in all.
constexpr int kFencingTokenAttempts = 4;

// Any non-negative NTSTATUS counts as success.
bool Succeeded(NTSTATUS status) noexcept { return status >= 0; }

bool HashPart(BCRYPT_HASH_HANDLE hash, const void* data, std::size_t size) noexcept {
  // BCryptHashData takes a ULONG length, so a larger part is refused rather than truncated. Empty
  // parts are skipped without a call.
  if (size > ULONG_MAX) return false;
  if (size == 0) return true;
  return Succeeded(::BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0));
}

// The message is fed in its parts, so no joined copy of account and device
// is ever built.
bool Hmac(BCRYPT_ALG_HANDLE algorithm, const SecretBlock& key, std::initializer_list<std::string_view> parts,
          SecretBlock& out) noexcept {
  unique_bcrypt_hash hash;
  if (!Succeeded(::BCryptCreateHash(algorithm, hash.put(), nullptr, 0, const_cast<PUCHAR>(key.data()),
                                    static_cast<ULONG>(key.size()), 0))) {
    return false;
  }
  for (const std::string_view part : parts) {
    // A failure on any part stops before the digest is written.
    if (!HashPart(hash.get(), part.data(), part.size())) return false;
  }
  return Succeeded(::BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0));
}

}  // namespace

bool BindingTags(const SecretBlock& binding_key, std::string_view account, std::string_view device,
                 BindingTagPair& out) noexcept {
  // out is emptied first, and only a complete pair is copied into it, so a failure never leaves
  // one tag set.
  out = BindingTagPair{};
  unique_bcrypt_alg algorithm;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return false;
  }
  const std::string_view account_label(kAccountLabel, sizeof kAccountLabel);
  const std::string_view device_label(kDeviceLabel, sizeof kDeviceLabel);
  // This single zero byte keeps account "ab" with device "c" from hashing the same as account "a"
  // with device "bc".
  const std::string_view separator("\0", 1);
  BindingTagPair tags;
  const bool ok = Hmac(algorithm.get(), binding_key, {account_label, account}, tags.account_tag) &&
                  Hmac(algorithm.get(), binding_key, {device_label, account, separator, device}, tags.device_tag);
  if (!ok) return false;
  out = tags;
  return true;
}

bool FillRandom(std::uint8_t* data, std::size_t size) noexcept {
  return data != nullptr && DrawSystemRandom(data, size);
}

bool NewRandomBlock(SecretBlock& out) noexcept {
  // An all-zero draw counts as a failure, and the block is wiped.
  if (FillRandom(out.data(), out.size()) && !out.IsZero()) return true;
  out.Wipe();
  return false;
}

std::optional<std::uint64_t> NewFencingToken() noexcept {
  for (int attempt = 0; attempt < kFencingTokenAttempts; ++attempt) {
    std::uint8_t bytes[8] = {};
    const bool drawn = FillRandom(bytes, sizeof bytes);
    std::uint64_t value = 0;
    // The bytes are assembled little-endian, with bytes[0] as the lowest.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    SecureWipe(bytes, sizeof bytes);
    // A generator that fails or answers all zero is broken: no retry.
    if (!drawn || value == 0) return std::nullopt;
    // Clearing the top bit keeps the token within 1 .. 2^63 - 1. A draw whose only set bit was the
    // top one masks to 0 and is drawn again.
    value &= 0x7FFFFFFFFFFFFFFFull;
    if (value != 0) return value;
  }
  return std::nullopt;
}

}  // namespace zolmen::revoke
