/*
 * Checks the standard message and method codecs against the published wire format. Each value kind
 * must survive an encode and decode, and the encoders must emit exact byte sequences. Sizes must
 * switch width at their thresholds, and typed lists must align from the message start. Malformed,
 * truncated and trailing input must be refused. Encode and Decode wrap the shared message codec
 * instance, and the method codec tests build calls and success and error envelopes on the same
 * value encoding.
 */
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

// Dereferences the encoder's result directly, so every value given here must be encodable.
Bytes Encode(const EncodableValue& value) { return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(value); }

// A null result means the decoder refused the bytes.
std::unique_ptr<EncodableValue> Decode(const Bytes& bytes) {
  return flutter::StandardMessageCodec::GetInstance().DecodeMessage(bytes);
}

TEST(StandardCodec, EveryValueKindSurvivesARoundTrip) {
  const EncodableValue values[] = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(std::numeric_limits<int32_t>::min()),
      EncodableValue(std::numeric_limits<int64_t>::max()),
      EncodableValue(-1.25),
      EncodableValue(std::string()),
      EncodableValue(std::string("z\xc3\xa9\0x", 5)),
      EncodableValue(std::vector<uint8_t>{0, 255, 7}),
      EncodableValue(std::vector<int32_t>{-1, 2}),
      EncodableValue(std::vector<int64_t>{std::numeric_limits<int64_t>::min()}),
      EncodableValue(std::vector<double>{0.5, -3}),
      EncodableValue(std::vector<float>{1.5f}),
      EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a"), EncodableValue(EncodableList{})}),
      EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(int64_t{5})},
                                  {EncodableValue(3), EncodableValue(EncodableMap{})}}),
  };
  for (const auto& value : values) {
    const auto decoded = Decode(Encode(value));
    // ASSERT stops at the first kind that does not decode, and index() names that kind in the
    // message.
    ASSERT_TRUE(decoded) << "kind " << value.index();
    EXPECT_EQ(*decoded, value) << "kind " << value.index();
    EXPECT_EQ(decoded->index(), value.index());
  }
}

// Each value starts with a one-byte tag, and numbers follow in little-endian order: 0x01020304 is
// written as 3 then 4, 3, 2, 1, and -2 as an int64 is 0xfe followed by seven 0xff.
TEST(StandardCodec, WritesThePublishedByteLayout) {
  struct Case {
    EncodableValue value;
    Bytes bytes;
  };
  const Case cases[] = {
      {EncodableValue(), {0}},
      {EncodableValue(true), {1}},
      {EncodableValue(false), {2}},
      {EncodableValue(int32_t{0x01020304}), {3, 4, 3, 2, 1}},
      {EncodableValue(int64_t{-2}), {4, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      // The double is aligned to 8 from the start of the message.
      {EncodableValue(1.0), {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {EncodableValue("ab"), {7, 2, 'a', 'b'}},
      {EncodableValue(std::vector<uint8_t>{9}), {8, 1, 9}},
      // Tag and size take two bytes; the int32 elements start at 4.
      {EncodableValue(std::vector<int32_t>{1}), {9, 1, 0, 0, 1, 0, 0, 0}},
      {EncodableValue(std::vector<float>{0}), {14, 1, 0, 0, 0, 0, 0, 0}},
      {EncodableValue(EncodableList{EncodableValue(true)}), {12, 1, 1}},
      {EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}), {13, 1, 7, 1, 'a', 0}},
  };
  // Comparing whole vectors catches extra bytes as well as wrong ones.
  for (const auto& c : cases) EXPECT_EQ(Encode(c.value), c.bytes) << "kind " << c.value.index();
}

// Sizes below 254 take one byte, 254 marks a 16-bit little-endian size and 255 a 32-bit one. For
// 255 characters the prefix is tag 7, marker 254, then 255 and 0.
TEST(StandardCodec, SizeEncodingSwitchesAt254And65536) {
  struct Case {
    size_t size;
    Bytes prefix;
  };
  const Case cases[] = {
      {253, {7, 253}},
      {254, {7, 254, 254, 0}},
      {255, {7, 254, 255, 0}},
      {65535, {7, 254, 0xff, 0xff}},
      {65536, {7, 255, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    const EncodableValue value(std::string(c.size, 'x'));
    const Bytes bytes = Encode(value);
    // The prefix plus the payload accounts for every byte, so nothing else is written between
    // them.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.size) << c.size;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.size;
    const auto decoded = Decode(bytes);
    ASSERT_TRUE(decoded) << c.size;
    EXPECT_EQ(*decoded, value) << c.size;
  }
}

TEST(StandardCodec, TypedListsAlignRelativeToTheMessageStart) {
  // A string of length 1 shifts what follows to odd offsets.
  const EncodableValue value(EncodableList{EncodableValue("a"), EncodableValue(std::vector<double>{2.0}),
                                           EncodableValue(std::vector<int64_t>{3}), EncodableValue(0.5)});
  const Bytes bytes = Encode(value);
  // 12 1 | 7 1 'a' | 11 1 pad(3) -> data at 8 | 10 1 pad(6) -> data at 24 | 6 pad(7) -> data at 40
  ASSERT_EQ(bytes.size(), 48u);
  // bytes[5] is the double-list tag, after 12 1 at 0 and 1 and 7 1 'a' at 2 to 4.
  EXPECT_EQ(bytes[5], 11);
  EXPECT_EQ(bytes[15], 0x40);  // 2.0's high byte, data at 8..15
  // The int64 list tag follows the 8 data bytes that end at 15.
  EXPECT_EQ(bytes[16], 10);
  EXPECT_EQ(bytes[24], 3);
  // The plain double's tag follows the int64 data at 24 to 31, and its value is padded out to
  // start at 40.
  EXPECT_EQ(bytes[32], 6);
  EXPECT_EQ(bytes[47], 0x3f);  // 0.5's high byte, data at 40..47
  const auto decoded = Decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, value);
}

// The map orders its keys bytewise: 'B' (0x42) comes before 'a', and '_' (0x5f) comes before 'b',
// so a_b precedes ab.
TEST(StandardCodec, MapKeysOrderByValueSoStringsSortBytewise) {
  const EncodableMap map{{EncodableValue("b"), EncodableValue(1)},
                         {EncodableValue("B"), EncodableValue(2)},
                         {EncodableValue("a_b"), EncodableValue(3)},
                         {EncodableValue("ab"), EncodableValue(4)}};
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(std::get<std::string>(entry.first));
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a_b", "ab", "b"}));
  // LongValue widens an int32 and returns an int64 unchanged.
  EXPECT_EQ(EncodableValue(int32_t{7}).LongValue(), 7);
  EXPECT_EQ(EncodableValue(int64_t{1} << 40).LongValue(), int64_t{1} << 40);
}

TEST(StandardCodec, MalformedMessagesAreRefusedWithoutACrash) {
  const Bytes cases[] = {
      {3, 1, 2},                         // truncated int32
      {6, 0, 0},                         // truncated alignment of a double
      {7, 5, 'a'},                       // string shorter than its size
      {7, 254, 1},                       // truncated 16-bit size
      {7, 255, 1, 0},                    // truncated 32-bit size
      {8, 255, 0xff, 0xff, 0xff, 0xff},  // byte list claims 4 GiB
      {10, 255, 0, 0, 0, 0x20, 0, 0},    // int64 list far larger than the message
      {12, 200, 0},                      // list claims more items than there are bytes
      {13, 2, 0, 0},                     // map with one entry missing
      {5, 1, '1'},                       // large-int tag is not a standard value
      {15},                              // unknown tag
      {255},                             // unknown tag
      {0, 0},                            // trailing byte
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(Decode(bytes)) << "first byte " << int(bytes[0]) << " size " << bytes.size();
  }
  // Decoding must end in a refusal here, and the test passes only if recursing through the chain
  // does not crash first.
  Bytes deep(100000, 12);  // Each byte opens another list of (size) 12 items.
  EXPECT_FALSE(Decode(deep));
}

// Every proper prefix, from one byte to one short of the whole, must be refused; the map covers
// aligned doubles, a typed float list and a key long enough to need the 16-bit size.
TEST(StandardCodec, EveryTruncationOfAValidMessageIsRefused) {
  const Bytes bytes = Encode(EncodableValue(EncodableMap{
      {EncodableValue("list"), EncodableValue(EncodableList{EncodableValue(1.5), EncodableValue(int64_t{9})})},
      {EncodableValue("f32"), EncodableValue(std::vector<float>{1, 2})},
      {EncodableValue(std::string(300, 's')), EncodableValue(std::vector<int32_t>{4})}}));
  for (size_t size = 1; size < bytes.size(); ++size) {
    EXPECT_FALSE(Decode(Bytes(bytes.begin(), bytes.begin() + size))) << size;
  }
}

// A method call is the name as a string value followed by the argument value; a success envelope
// is 0 then the value, and an error envelope is 1 then code, message and details.
TEST(StandardMethodCodec, EncodesCallsAndEnvelopes) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  flutter::MethodCall<EncodableValue> call("m", std::make_unique<EncodableValue>(true));
  EXPECT_EQ(*codec.EncodeMethodCall(call), (Bytes{7, 1, 'm', 1}));
  const EncodableValue success(1);
  EXPECT_EQ(*codec.EncodeSuccessEnvelope(&success), (Bytes{0, 3, 1, 0, 0, 0}));
  // With no value, the envelope still carries a null value after the 0.
  EXPECT_EQ(*codec.EncodeSuccessEnvelope(), (Bytes{0, 0}));
  EXPECT_EQ(*codec.EncodeErrorEnvelope("c", "m"), (Bytes{1, 7, 1, 'c', 7, 1, 'm', 0}));
  // An empty message goes out as null.
  EXPECT_EQ(*codec.EncodeErrorEnvelope("c"), (Bytes{1, 7, 1, 'c', 0, 0}));

  const auto decoded = codec.DecodeMethodCall(Bytes{7, 1, 'm', 1});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method_name(), "m");
  ASSERT_TRUE(decoded->arguments());
  EXPECT_EQ(*decoded->arguments(), EncodableValue(true));
}

TEST(StandardMethodCodec, RefusesCallsThatAreNotNamePlusArguments) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  const Bytes cases[] = {
      {},                  // nothing
      {7, 1, 'm'},         // no argument value
      {3, 1, 0, 0, 0, 0},  // name is not a string
      {7, 1, 'm', 0, 0},   // trailing byte
      {7, 9, 'm', 0},      // name shorter than its size
  };
  // The cases fail at different points: nothing before the name, nothing after it, a name of the
  // wrong type, a byte at the end, or a size that runs past the end.
  for (const auto& bytes : cases) EXPECT_FALSE(codec.DecodeMethodCall(bytes)) << bytes.size();
}

// Each callback records which one ran and with what, so a refused case must leave seen empty.
TEST(StandardMethodCodec, DecodesEachKindOfAnswer) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  std::string seen;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) { seen = value ? "success " + std::to_string(value->index()) : "success null"; },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        seen = "error " + code + "/" + message + (details ? "/details" : "");
      },
      [&] { seen = "not implemented"; });
  struct Case {
    Bytes bytes;
    bool accepted;
    std::string seen;
  };
  // An empty reply counts as not implemented, and 0 1 is a success carrying true, whose variant
  // index is 1.
  const Case cases[] = {
      {{0, 1}, true, "success 1"},
      {{0, 0}, true, "success null"},
      {{}, true, "not implemented"},
      {{1, 7, 1, 'c', 7, 1, 'm', 0}, true, "error c/m"},
      {{1, 7, 1, 'c', 0, 1}, true, "error c//details"},
      {{1, 3, 0, 0, 0, 0, 0, 0}, false, ""},  // code is not a string
      {{2, 0}, false, ""},                    // unknown envelope kind
      {{0, 1, 1}, false, ""},                 // trailing byte
      {{0}, false, ""},                       // success without a value
  };
  for (const auto& c : cases) {
    seen.clear();
    EXPECT_EQ(codec.DecodeAndProcessResponseEnvelope(c.bytes.data(), c.bytes.size(), &result), c.accepted)
        << c.bytes.size();
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
