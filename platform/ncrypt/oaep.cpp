/*
 * Builds and checks RSA-OAEP padding in a block of k bytes, using the hash named in OaepParameters
 * both for the label and for MGF1. oaep_encode lays out the block, fills a random seed, then masks
 * the data block and the seed in turn. oaep_decode copies the block, undoes the masks in reverse
 * order and checks its structure. It gathers every defect before deciding and reports all of them
 * the same way, as NTE_BAD_DATA.
 */
#include "oaep.h"

#include <new>

#include "cng.h"

namespace zolmen::ncrypt_standin {
namespace {

// Hash functions the software provider accepts for OAEP.
bool is_supported_hash(const wchar_t* name) noexcept {
  if (name == nullptr) return false;
  const wchar_t* const known[] = {BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA384_ALGORITHM,
                                  BCRYPT_SHA512_ALGORITHM};
  for (const wchar_t* k : known) {
    if (CompareStringOrdinal(name, -1, k, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

// target ^= MGF1(seed)[0 .. size).
bool xor_mask(const Hasher& hasher, const std::uint8_t* seed, std::size_t seed_size, std::uint8_t* target,
              std::size_t size) noexcept {
  // 64 bytes holds the largest accepted digest, SHA-512.
  std::uint8_t block[64];
  const std::size_t h = hasher.digest_size();
  std::uint32_t counter = 0;
  // The counter is big-endian as MGF1 requires, and the last digest is cut short: with a 32-byte
  // hash and 223 bytes to mask, seven digests are used, and only 31 bytes of the last one.
  for (std::size_t done = 0; done < size; done += h, ++counter) {
    const std::uint8_t be_counter[4] = {static_cast<std::uint8_t>(counter >> 24),
                                        static_cast<std::uint8_t>(counter >> 16),
                                        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    if (!hasher.digest(seed, seed_size, be_counter, sizeof(be_counter), block)) {
      secure_zero(block, sizeof(block));
      return false;
    }
    const std::size_t n = size - done < h ? size - done : h;
    for (std::size_t i = 0; i < n; ++i) target[done + i] ^= block[i];
  }
  secure_zero(block, sizeof(block));
  return true;
}

}  // namespace

SECURITY_STATUS oaep_encode(const OaepParameters& parameters, const std::uint8_t* message, std::size_t message_size,
                            std::uint8_t* em, std::size_t k) noexcept {
  if (!is_supported_hash(parameters.hash_algorithm)) return NTE_NOT_SUPPORTED;
  const Hasher hasher(parameters.hash_algorithm);
  if (!hasher.valid()) return NTE_NOT_SUPPORTED;
  const std::size_t h = hasher.digest_size();
  // With SHA-256 (h = 32) and a 2048-bit key (k = 256), the message may be at most 256 - 64 - 2 =
  // 190 bytes, and db_size below is 223.
  if (k < 2 * h + 2 || message_size > k - 2 * h - 2) return NTE_INVALID_PARAMETER;
  if (message == nullptr && message_size != 0) return NTE_INVALID_PARAMETER;

  // EM = 0x00 || maskedSeed || maskedDB, DB = lHash || 0x00.. || 0x01 || M.
  std::uint8_t* seed = em + 1;
  std::uint8_t* db = em + 1 + h;
  const std::size_t db_size = k - h - 1;
  for (std::size_t i = 0; i < k; ++i) em[i] = 0;
  if (!hasher.digest(parameters.label, parameters.label_size, nullptr, 0, db)) return NTE_FAIL;
  // The separator sits just before the message; the bytes between the label hash and the separator
  // stay zero from the clearing loop.
  db[db_size - message_size - 1] = 0x01;
  for (std::size_t i = 0; i < message_size; ++i) db[db_size - message_size + i] = message[i];
  if (!random_bytes(seed, h)) {
    secure_zero(em, k);
    return NTE_FAIL;
  }
  // The order matters: the data block is masked from the seed first, then the seed from the masked
  // data block, and decode undoes them in reverse.
  if (!xor_mask(hasher, seed, h, db, db_size) || !xor_mask(hasher, db, db_size, seed, h)) {
    secure_zero(em, k);
    return NTE_FAIL;
  }
  return ERROR_SUCCESS;
}

SECURITY_STATUS oaep_decode(const OaepParameters& parameters, const std::uint8_t* em, std::size_t k,
                            SecureBytes& message) noexcept {
  if (!is_supported_hash(parameters.hash_algorithm)) return NTE_NOT_SUPPORTED;
  const Hasher hasher(parameters.hash_algorithm);
  if (!hasher.valid()) return NTE_NOT_SUPPORTED;
  const std::size_t h = hasher.digest_size();
  if (k < 2 * h + 2) return NTE_INVALID_PARAMETER;
  try {
    // Works on a copy, so the caller's block is left unchanged.
    SecureBytes block(em, k);
    std::uint8_t* seed = block.data() + 1;
    std::uint8_t* db = block.data() + 1 + h;
    const std::size_t db_size = k - h - 1;
    std::uint8_t label_hash[64];
    if (!hasher.digest(parameters.label, parameters.label_size, nullptr, 0, label_hash) ||
        !xor_mask(hasher, db, db_size, seed, h) || !xor_mask(hasher, seed, h, db, db_size)) {
      return NTE_FAIL;
    }

    // bad collects every defect; the scan looks at each byte whatever it finds.
    std::uint32_t bad = block[0];
    for (std::size_t i = 0; i < h; ++i) bad |= static_cast<std::uint32_t>(db[i] ^ label_hash[i]);
    std::uint32_t found = 0;        // all ones once the 0x01 separator was seen
    std::size_t message_start = 0;  // index in db of the first message byte
    for (std::size_t i = h; i < db_size; ++i) {
      const std::uint32_t byte = db[i];
      // These tests use no branches. For byte 1, (1 ^ 1) - 1 wraps to 0xFFFFFFFF and the top bit
      // gives 1; for byte 2, (2 ^ 1) - 1 = 2 gives 0. is_zero works the same way on byte - 1.
      const std::uint32_t is_one = ((byte ^ 1u) - 1u) >> 31;  // 1 when byte == 1
      const std::uint32_t is_zero = (byte - 1u) >> 31;        // 1 when byte == 0
      const std::uint32_t first_one = is_one & ~found & 1u;
      // The mask is all ones only at the first 0x01, so message_start records i + 1 once and later
      // 0x01 bytes leave it unchanged.
      message_start |= static_cast<std::size_t>(0u - first_one) & (i + 1);
      // Before the separator only zero bytes may appear.
      bad |= ~found & ~is_zero & ~is_one & 1u;
      found |= 0u - first_one;
    }
    // A block with no separator at all is bad too; a bad leading byte, label hash or padding all
    // end in the single NTE_BAD_DATA.
    bad |= ~found & 1u;
    if (bad != 0) return NTE_BAD_DATA;

    SecureBytes result(db + message_start, db_size - message_start);
    message = std::move(result);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  }
}

}  // namespace zolmen::ncrypt_standin
