// The byte-level readers of a package signature: the signature file's
// framing, the part of a signed content its message digest covers, a CMS
// encapsulated content and a time stamp's TSTInfo.
//
// Mode 0 gives the input as it is to every reader: each accepts exactly
// what an independent statement of its rules here accepts (DER elements
// listed child by child), and gives the same parts. Mode 1 encodes those
// structures from input fields (short and long lengths, optional
// parameters, trailing elements) and each reader must give back exactly the
// parts put in; written again with one length in a longer form than needed,
// the TSTInfo must be refused.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "package_signature_format.h"

using zolmen::fuzz::InputReader;
using zolmen::windows_updater::ByteRange;
using zolmen::windows_updater::IndirectDataDigestedPart;
using zolmen::windows_updater::ReadTimestampImprint;
using zolmen::windows_updater::TimestampImprint;
using zolmen::windows_updater::UnframePackageSignature;
using zolmen::windows_updater::UnwrapEncapsulatedContent;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- The rules, stated again --------------------------------------------

struct Node {
  std::uint8_t tag;
  std::size_t start;  // of the tag
  std::size_t content;
  std::size_t length;
  std::size_t end() const { return content + length; }
};

// One element at `at` inside [at, end): a low tag number, a definite length
// in its shortest form (at most four length bytes).
std::optional<Node> Element(const Bytes& b, std::size_t at, std::size_t end) {
  if (end > b.size() || at + 2 > end) return std::nullopt;
  if ((b[at] & 0x1F) == 0x1F) return std::nullopt;
  const std::uint8_t first = b[at + 1];
  std::size_t length = first;
  std::size_t header = 2;
  if (first & 0x80) {
    const std::size_t count = first & 0x7F;
    if (count < 1 || count > 4 || at + 2 + count > end || b[at + 2] == 0) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length * 256 + b[at + 2 + i];
    if (length < 128) return std::nullopt;
    header += count;
  }
  if (length > end - at - header) return std::nullopt;
  return Node{b[at], at, at + header, length};
}

// The children of `parent`, which must fill it exactly.
std::optional<std::vector<Node>> Children(const Bytes& b, const Node& parent) {
  std::vector<Node> children;
  std::size_t at = parent.content;
  while (at < parent.end()) {
    const auto child = Element(b, at, parent.end());
    if (!child) return std::nullopt;
    children.push_back(*child);
    at = child->end();
  }
  return children;
}

std::optional<Node> Whole(const Bytes& b, std::uint8_t tag) {
  const auto node = Element(b, 0, b.size());
  if (!node || node->tag != tag || node->end() != b.size()) return std::nullopt;
  return node;
}

std::optional<TimestampImprint> ExpectedImprint(const Bytes& b) {
  const auto info = Whole(b, 0x30);
  if (!info) return std::nullopt;
  const auto fields = Children(b, *info);
  if (!fields || fields->size() < 5) return std::nullopt;
  const auto& f = *fields;
  if (f[0].tag != 0x02 || f[0].length != 1 || b[f[0].content] != 1) return std::nullopt;
  if (f[1].tag != 0x06 || f[1].length == 0) return std::nullopt;
  if (f[2].tag != 0x30 || f[3].tag != 0x02 || f[3].length == 0 || f[4].tag != 0x18 || f[4].length == 0) {
    return std::nullopt;
  }
  const auto imprint = Children(b, f[2]);
  if (!imprint || imprint->size() != 2 || (*imprint)[0].tag != 0x30 || (*imprint)[1].tag != 0x04 ||
      (*imprint)[1].length == 0) {
    return std::nullopt;
  }
  const auto algorithm = Children(b, (*imprint)[0]);
  if (!algorithm || algorithm->empty() || algorithm->size() > 2 || (*algorithm)[0].tag != 0x06 ||
      (*algorithm)[0].length == 0) {
    return std::nullopt;
  }
  TimestampImprint expected;
  expected.algorithm = ByteRange{(*algorithm)[0].content, (*algorithm)[0].length};
  expected.hashed_message = ByteRange{(*imprint)[1].content, (*imprint)[1].length};
  return expected;
}

bool Same(const ByteRange& a, const ByteRange& b) { return a.offset == b.offset && a.size == b.size; }

void CheckAsIs(const Bytes& b) {
  ByteRange range;
  const bool framed = UnframePackageSignature(b.data(), b.size(), range);
  bool expect_framed = b.size() >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 'C' && b[3] == 'X';
  if (expect_framed) {
    const auto message = Element(b, 4, b.size());
    expect_framed = message && message->tag == 0x30 && message->end() == b.size();
  }
  FUZZ_CHECK(framed == expect_framed);
  if (framed) FUZZ_CHECK(range.offset == 4 && range.size == b.size() - 4);

  const auto sequence = Whole(b, 0x30);
  FUZZ_CHECK(IndirectDataDigestedPart(b.data(), b.size(), range) == sequence.has_value());
  if (sequence) FUZZ_CHECK(Same(range, ByteRange{sequence->content, sequence->length}));

  std::optional<ByteRange> expected_content;
  if (sequence) {
    expected_content = ByteRange{0, b.size()};
  } else if (const auto wrapper = Whole(b, 0x04)) {
    const auto inner = Element(b, wrapper->content, b.size());
    if (inner && inner->tag == 0x30 && inner->end() == b.size()) {
      expected_content = ByteRange{wrapper->content, wrapper->length};
    }
  }
  FUZZ_CHECK(UnwrapEncapsulatedContent(b.data(), b.size(), range) == expected_content.has_value());
  if (expected_content) FUZZ_CHECK(Same(range, *expected_content));

  TimestampImprint imprint;
  const auto expected_imprint = ExpectedImprint(b);
  FUZZ_CHECK(ReadTimestampImprint(b.data(), b.size(), imprint) == expected_imprint.has_value());
  if (expected_imprint) {
    FUZZ_CHECK(Same(imprint.algorithm, expected_imprint->algorithm));
    FUZZ_CHECK(Same(imprint.hashed_message, expected_imprint->hashed_message));
  }
}

// ---- Encoding from fields ------------------------------------------------

// Tag, length (shortest form, or with `extra` leading zero length bytes:
// a longer form than DER allows) and content.
Bytes Encode(std::uint8_t tag, const Bytes& content, int extra = 0) {
  Bytes out{tag};
  const std::size_t length = content.size();
  if (length < 128 && extra == 0) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    Bytes digits;
    for (std::size_t l = length; l != 0; l >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(l));
    digits.insert(digits.begin(), static_cast<std::size_t>(extra), 0);
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes NonEmpty(InputReader& in, std::size_t most) {
  Bytes bytes = in.Bytes(1 + in.Byte() % most);
  if (bytes.empty()) bytes.push_back(0x2A);
  return bytes;
}

void CheckEncoded(InputReader& in) {
  const Bytes algorithm = NonEmpty(in, 20);
  const Bytes hash = NonEmpty(in, 200);
  const bool parameters = in.Bool();
  const Bytes policy = NonEmpty(in, 12);
  const Bytes serial = NonEmpty(in, 20);
  const Bytes time = NonEmpty(in, 20);
  const int trailing = in.Byte() % 3;
  Bytes rest;
  for (int i = 0; i < trailing; ++i) {
    rest = Concat({rest, Encode(static_cast<std::uint8_t>(0xA0 + i), in.Bytes(in.Byte() % 40))});
  }

  const Bytes algorithm_identifier =
      Encode(0x30, Concat({Encode(0x06, algorithm), parameters ? Bytes{0x05, 0x00} : Bytes{}}));
  const Bytes hashed = Encode(0x04, hash);
  const Bytes info = Encode(
      0x30, Concat({Encode(0x02, {1}), Encode(0x06, policy), Encode(0x30, Concat({algorithm_identifier, hashed})),
                    Encode(0x02, serial), Encode(0x18, time), rest}));
  TimestampImprint imprint;
  FUZZ_CHECK(ReadTimestampImprint(info.data(), info.size(), imprint));
  FUZZ_CHECK(Bytes(info.begin() + static_cast<std::ptrdiff_t>(imprint.algorithm.offset),
                   info.begin() + static_cast<std::ptrdiff_t>(imprint.algorithm.offset + imprint.algorithm.size)) ==
             algorithm);
  FUZZ_CHECK(Bytes(info.begin() + static_cast<std::ptrdiff_t>(imprint.hashed_message.offset),
                   info.begin() + static_cast<std::ptrdiff_t>(imprint.hashed_message.offset +
                                                              imprint.hashed_message.size)) == hash);

  // The same TSTInfo as the system may hand it back: bare or wrapped.
  ByteRange content;
  FUZZ_CHECK(UnwrapEncapsulatedContent(info.data(), info.size(), content) && Same(content, {0, info.size()}));
  const Bytes wrapped = Encode(0x04, info);
  FUZZ_CHECK(UnwrapEncapsulatedContent(wrapped.data(), wrapped.size(), content));
  FUZZ_CHECK(content.size == info.size() && content.offset == wrapped.size() - info.size());

  // A signature file and a signed content around the same bytes.
  const Bytes file = Concat({Bytes{'P', 'K', 'C', 'X'}, info});
  FUZZ_CHECK(UnframePackageSignature(file.data(), file.size(), content) && Same(content, {4, info.size()}));
  const std::size_t header = info[1] < 0x80 ? 2 : 2 + (info[1] & 0x7F);
  FUZZ_CHECK(IndirectDataDigestedPart(info.data(), info.size(), content) &&
             Same(content, {header, info.size() - header}));

  // One length longer than it needs to be.
  const Bytes longer = Encode(
      0x30, Concat({Encode(0x02, {1}, 1), Encode(0x06, policy), Encode(0x30, Concat({algorithm_identifier, hashed})),
                    Encode(0x02, serial), Encode(0x18, time), rest}));
  FUZZ_CHECK(!ReadTimestampImprint(longer.data(), longer.size(), imprint));
  CheckAsIs(info);
  CheckAsIs(longer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  if (in.Byte() % 2 == 0) {
    CheckAsIs(in.Rest());
  } else {
    CheckEncoded(in);
  }
  return 0;
}
