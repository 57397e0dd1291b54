/*
 * Parses DER by hand over a raw buffer: ReadElement reads one header bounded by a limit, and
 * Expect moves a cursor past an element that must carry a given tag. The four public readers build
 * on these two to check framing and return offsets into the caller's buffer rather than copies.
 * Each reader clears its output first, so on false the output is an empty range.
 */
#include "package_signature_format.h"

namespace zolmen::windows_updater {
namespace {

constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagObjectIdentifier = 0x06;
constexpr std::uint8_t kTagGeneralizedTime = 0x18;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kSignatureTag[] = {'P', 'K', 'C', 'X'};
// Four length bytes describe up to 4 GiB, far beyond any signature.
constexpr std::size_t kMaxLengthBytes = 4;

// One parsed element. The content offset and `end` are absolute positions in the buffer, not
// positions relative to the element's start.
struct Element {
  std::uint8_t tag = 0;
  ByteRange content;
  std::size_t end = 0;  // just past the content
};

// The DER element that starts at `at` and lies within `limit`: a low tag
// number, a definite length in the shortest form.
bool ReadElement(const std::uint8_t* data, std::size_t at, std::size_t limit, Element& element) noexcept {
  // Tag and first length byte need two bytes; testing at >= limit first keeps limit - at from
  // wrapping.
  if (at >= limit || limit - at < 2) return false;
  const std::uint8_t tag = data[at];
  // All five low bits set is the multi-byte tag form, which this reader rejects.
  if ((tag & 0x1F) == 0x1F) return false;
  std::size_t position = at + 1;
  const std::uint8_t first = data[position++];
  std::size_t length = first;
  // Long form, e.g. 0x82 0x01 0x00 gives count 2 and length 256. Count 0 (indefinite length), a
  // leading zero byte and a result under 0x80 are rejected, so only minimal definite lengths pass.
  if (first >= 0x80) {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > kMaxLengthBytes || limit - position < count || data[position] == 0) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[position++];
    if (length < 0x80) return false;
  }
  // Compares against the bytes left, so position + length cannot overflow.
  if (limit - position < length) return false;
  element.tag = tag;
  element.content = ByteRange{position, length};
  element.end = position + length;
  return true;
}

// The next element within `limit`, which must carry `tag` and, unless
// `may_be_empty`, some content.
bool Expect(const std::uint8_t* data, std::size_t& at, std::size_t limit, std::uint8_t tag, Element& element,
            bool may_be_empty = false) noexcept {
  // `at` moves only on success; on failure the cursor is unchanged.
  if (!ReadElement(data, at, limit, element) || element.tag != tag) return false;
  if (!may_be_empty && element.content.size == 0) return false;
  at = element.end;
  return true;
}

}  // namespace

bool UnframePackageSignature(const std::uint8_t* data, std::size_t size, ByteRange& message) noexcept {
  message = ByteRange{};
  if (data == nullptr || size < sizeof(kSignatureTag)) return false;
  for (std::size_t i = 0; i < sizeof(kSignatureTag); ++i) {
    if (data[i] != kSignatureTag[i]) return false;
  }
  Element signed_data;
  // Trailing bytes after the SEQUENCE make end differ from size and fail.
  if (!ReadElement(data, sizeof(kSignatureTag), size, signed_data) || signed_data.tag != kTagSequence ||
      signed_data.end != size) {
    return false;
  }
  // Starts right after the four tag bytes and keeps the SEQUENCE's own header.
  message = ByteRange{sizeof(kSignatureTag), size - sizeof(kSignatureTag)};
  return true;
}

bool IndirectDataDigestedPart(const std::uint8_t* data, std::size_t size, ByteRange& digested) noexcept {
  digested = ByteRange{};
  Element content;
  if (data == nullptr || !ReadElement(data, 0, size, content) || content.tag != kTagSequence || content.end != size) {
    return false;
  }
  // Header stripped: for input 30 03 aa bb cc this is offset 2, size 3.
  digested = content.content;
  return true;
}

bool UnwrapEncapsulatedContent(const std::uint8_t* data, std::size_t size, ByteRange& content) noexcept {
  content = ByteRange{};
  Element outer;
  if (data == nullptr || !ReadElement(data, 0, size, outer) || outer.end != size) return false;
  // Already the bare SEQUENCE: the whole input.
  if (outer.tag == kTagSequence) {
    content = ByteRange{0, size};
    return true;
  }
  Element inner;
  // Both ends equal size, so the inner SEQUENCE fills the OCTET STRING's content exactly; that
  // content is returned.
  if (outer.tag != kTagOctetString || !ReadElement(data, outer.content.offset, size, inner) ||
      inner.tag != kTagSequence || inner.end != size) {
    return false;
  }
  content = ByteRange{outer.content.offset, outer.content.size};
  return true;
}

bool ReadTimestampImprint(const std::uint8_t* data, std::size_t size, TimestampImprint& imprint) noexcept {
  imprint = TimestampImprint{};
  if (data == nullptr) return false;
  Element info;
  if (!ReadElement(data, 0, size, info) || info.tag != kTagSequence || info.end != size) return false;
  const std::size_t limit = info.end;
  std::size_t at = info.content.offset;

  Element version;
  // The version must be a one-byte INTEGER holding 1.
  if (!Expect(data, at, limit, kTagInteger, version) || version.content.size != 1 ||
      data[version.content.offset] != 1) {
    return false;
  }
  Element policy;
  if (!Expect(data, at, limit, kTagObjectIdentifier, policy)) return false;

  Element message_imprint;
  if (!Expect(data, at, limit, kTagSequence, message_imprint)) return false;
  std::size_t inner = message_imprint.content.offset;
  Element algorithm_identifier;
  if (!Expect(data, inner, message_imprint.end, kTagSequence, algorithm_identifier)) return false;
  std::size_t in_algorithm = algorithm_identifier.content.offset;
  Element algorithm;
  if (!Expect(data, in_algorithm, algorithm_identifier.end, kTagObjectIdentifier, algorithm)) return false;
  // Anything after the OID must be a single element, of any tag and possibly empty, that fills the
  // rest of the algorithm identifier.
  if (in_algorithm != algorithm_identifier.end) {
    Element parameters;
    if (!ReadElement(data, in_algorithm, algorithm_identifier.end, parameters) ||
        parameters.end != algorithm_identifier.end) {
      return false;
    }
  }
  Element hashed_message;
  // A non-empty hash is required, and no element may follow it inside messageImprint.
  if (!Expect(data, inner, message_imprint.end, kTagOctetString, hashed_message) || inner != message_imprint.end) {
    return false;
  }

  Element serial_number;
  Element generation_time;
  if (!Expect(data, at, limit, kTagInteger, serial_number) ||
      !Expect(data, at, limit, kTagGeneralizedTime, generation_time)) {
    return false;
  }
  // Later fields need only be well-formed elements; each one advances `at` by at least two bytes,
  // and the walk must land exactly on limit.
  while (at != limit) {
    Element optional;
    if (!ReadElement(data, at, limit, optional)) return false;
    at = optional.end;
  }
  // Results are written only after the whole TSTInfo has been checked.
  imprint.algorithm = algorithm.content;
  imprint.hashed_message = hashed_message.content;
  return true;
}

}  // namespace zolmen::windows_updater
