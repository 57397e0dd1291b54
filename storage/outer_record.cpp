/*
 * Builds and checks the sealed-state file image: a 52-byte header (magic, version 3, the 32-byte
 * store id and two little-endian u32 lengths), then the wrapped secret, then the protected record,
 * then a SHA-256 over every byte before it. serialise_outer_record writes that layout into a
 * SecureBytes. parse_outer_record checks it field by field in the same order and returns pointers
 * into the caller's buffer. Both functions share the offsets and limits, so a change to one must
 * be mirrored in the other.
 */
#include "outer_record.h"

#include <cstring>

#include "byte_order.h"
#include "sha256.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr char kMagic[8] = {'Z', 'L', 'M', 'M', 'R', 'W', '0', '3'};
constexpr std::uint32_t kVersion = 3;
// Header offsets are magic 0..7, version 8..11, store id 12..43, wrapped length 44..47 and
// protected length 48..51; adding the 32-byte digest gives kOuterFixedSize of 84.
constexpr std::size_t kHeaderSize = 52;

[[nodiscard]] bool valid_lengths(std::size_t wrapped_size, std::size_t protected_size) noexcept {
  return wrapped_size >= 1 && wrapped_size <= kMaxWrappedSecret && protected_size >= 1 &&
         protected_size <= kMaxProtectedRecord;
}

}  // namespace

bool serialise_outer_record(const StoreIdBytes& store_id, const std::uint8_t* wrapped_secret, std::size_t wrapped_size,
                            const std::uint8_t* protected_record, std::size_t protected_size, SecureBytes& out) {
  // Cleared first, so every false return leaves out empty rather than holding part of a record.
  Wipe(out);
  if (wrapped_secret == nullptr || protected_record == nullptr || !valid_lengths(wrapped_size, protected_size)) {
    return false;
  }
  // This cannot overflow because each length is already capped, but the cap still matters: 84 +
  // 1024 + 524288 = 525396, which the next check rejects as above kMaxStateFileSize.
  const std::size_t total = kOuterFixedSize + wrapped_size + protected_size;
  if (total > kMaxStateFileSize) return false;

  out.resize(total);
  std::uint8_t* p = out.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  store_u32_le(p + 8, kVersion);
  std::memcpy(p + 12, store_id.data(), store_id.size());
  store_u32_le(p + 44, static_cast<std::uint32_t>(wrapped_size));
  store_u32_le(p + 48, static_cast<std::uint32_t>(protected_size));
  std::memcpy(p + kHeaderSize, wrapped_secret, wrapped_size);
  std::memcpy(p + kHeaderSize + wrapped_size, protected_record, protected_size);

  // The digest covers everything from the magic to the end of the protected record and fills the
  // last 32 bytes.
  const std::size_t body = total - sizeof(Digest);
  Digest digest{};
  if (!sha256(p, body, digest)) {
    Wipe(out);
    return false;
  }
  std::memcpy(p + body, digest.data(), digest.size());
  return true;
}

OuterCheck parse_outer_record(const std::uint8_t* data, std::size_t size, const StoreIdBytes& store_id,
                              OuterRecordParts& out) noexcept {
  // The checks run in header order, so the returned OuterCheck names the first field that fails.
  if (data == nullptr || size < kHeaderSize) return OuterCheck::truncated;
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return OuterCheck::magic;
  if (load_u32_le(data + 8) != kVersion) return OuterCheck::version;
  if (std::memcmp(data + 12, store_id.data(), store_id.size()) != 0) return OuterCheck::store_id;

  const std::size_t wrapped_size = load_u32_le(data + 44);
  const std::size_t protected_size = load_u32_le(data + 48);
  if (wrapped_size < 1 || wrapped_size > kMaxWrappedSecret) return OuterCheck::wrapped_length;
  if (protected_size < 1 || protected_size > kMaxProtectedRecord) return OuterCheck::protected_length;
  // Each length is bounded by its own limit before the sum is formed, so the addition stays small;
  // a file with missing or trailing bytes fails here.
  if (size > kMaxStateFileSize || size != kOuterFixedSize + wrapped_size + protected_size) {
    return OuterCheck::total_length;
  }

  const std::size_t body = size - sizeof(Digest);
  Digest digest{};
  if (!sha256(data, body, digest) || std::memcmp(digest.data(), data + body, digest.size()) != 0) {
    return OuterCheck::digest;
  }

  // These pointers point into data, so they are usable only while the caller keeps that buffer
  // alive and unchanged.
  out.wrapped_secret = data + kHeaderSize;
  out.wrapped_size = wrapped_size;
  out.protected_record = data + kHeaderSize + wrapped_size;
  out.protected_size = protected_size;
  return OuterCheck::ok;
}

}  // namespace zolmen::matrix_rust_platform
