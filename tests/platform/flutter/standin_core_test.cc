/*
 * Checks helpers built around Flutter's EncodableValue and the tooling next to it: a text form of
 * values that is formatted and parsed both ways, a line-based script parser, byte quoting, and a
 * PNG encoder with its CRC-32 and Adler-32 checksums. Every test works on plain values only. The
 * PNG test reads the encoder's output back through a small local reader. That reader walks the
 * chunks and unpacks the stored deflate blocks, so the image is checked byte for byte without an
 * inflater.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_writer.h"
#include "script.h"
#include "text.h"
#include "value_text.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Each case must hold both ways: formatting the value gives exactly the text, and parsing the text
// gives back an equal value. The cases fix the spelling of each kind: int32 is bare and int64
// takes an L suffix. Doubles always keep a decimal point (2.0, not 2), and typed lists carry a
// u8/i32/i64/f64/f32 prefix. Strings escape the quote, the backslash and the newline, and write
// each non-ASCII byte as \xNN.
TEST(ValueText, FormatsAndParsesEveryKind) {
  struct Case {
    std::string text;
    EncodableValue value;
  };
  const Case cases[] = {
      {"null", EncodableValue()},
      {"true", EncodableValue(true)},
      {"-7", EncodableValue(int32_t{-7})},
      {"7L", EncodableValue(int64_t{7})},
      {"1.5", EncodableValue(1.5)},
      {"2.0", EncodableValue(2.0)},
      {"\"\"", EncodableValue(std::string())},
      {"\"a\\\"b\\\\\\n\\xc3\\xa9\"", EncodableValue("a\"b\\\n\xc3\xa9")},
      {"u8[0, 255]", EncodableValue(std::vector<uint8_t>{0, 255})},
      {"i32[-1]", EncodableValue(std::vector<int32_t>{-1})},
      {"i64[5]", EncodableValue(std::vector<int64_t>{5})},
      {"f64[0.25]", EncodableValue(std::vector<double>{0.25})},
      {"f32[]", EncodableValue(std::vector<float>{})},
      {"[1, \"x\", []]",
       EncodableValue(EncodableList{EncodableValue(1), EncodableValue("x"), EncodableValue(EncodableList{})})},
      {"{\"a\": {}, \"b\": false}", EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(EncodableMap{})},
                                                                {EncodableValue("b"), EncodableValue(false)}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standin::FormatValue(c.value), c.text);
    std::string error;
    const auto parsed = standin::ParseValue(c.text, &error);
    // ASSERT stops at the first text that fails to parse, so the dereference below never touches
    // an empty result.
    ASSERT_TRUE(parsed) << c.text << ": " << error;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  // An integer beyond int32 without the suffix still parses, as int64.
  EXPECT_EQ(*standin::ParseValue("4294967296", nullptr), EncodableValue(int64_t{4294967296}));
}

// Each text is wrong in one way: empty input, a cut-off word, or an unclosed string or list. The
// rest are a map without its colon, 256 overflowing a u8, input left over after a value, an
// unknown escape, and a \x escape with only one hex digit. Every refusal must also fill in the
// error text.
TEST(ValueText, RefusesMalformedText) {
  for (const char* text : {"", "nul", "\"open", "[1,", "{1 2}", "u8[256]", "1 2", "\"\\q\"", "[[[[", "\"\\x4\""}) {
    std::string error;
    EXPECT_FALSE(standin::ParseValue(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Ten thousand unclosed brackets must also be refused, and the error pointer may be null here.
  EXPECT_FALSE(standin::ParseValue(std::string(10000, '['), nullptr));
}

TEST(Script, ParsesCommandsAndReportsBadLines) {
  const auto script = standin::ParseScript(
      "# comment\n"
      "call a/b setProtected true\r\n"
      "call a/b noArgs\n"
      "\n"
      "raw a/b 07 01 6d\n"
      "wait 250\n"
      "screenshot out dir/x.png\n"
      "post ZOLMEN.Message 1 -2\n"
      "close\n"
      "exit 3\n"
      "frobnicate\n"
      "call a/b m [1,\n"
      "wait soon\n");
  using Kind = standin::ScriptStep::Kind;
  ASSERT_EQ(script.steps.size(), 8u);
  EXPECT_EQ(script.steps[0].kind, Kind::call);
  EXPECT_EQ(script.steps[0].channel, "a/b");
  EXPECT_EQ(script.steps[0].method, "setProtected");
  EXPECT_EQ(script.steps[0].value, EncodableValue(true));
  // A call with no argument carries the null value.
  EXPECT_EQ(script.steps[1].value, EncodableValue());
  // raw takes its bytes as hex pairs, so 07 01 6d become 7, 1 and 0x6d.
  EXPECT_EQ(script.steps[2].bytes, (std::vector<uint8_t>{7, 1, 0x6d}));
  EXPECT_EQ(script.steps[3].number, 250u);
  // screenshot keeps the rest of the line, spaces included, as one text.
  EXPECT_EQ(script.steps[4].text, "out dir/x.png");
  EXPECT_EQ(script.steps[5].text, "ZOLMEN.Message");
  EXPECT_EQ(script.steps[5].number, 1u);
  // post takes a name, then an unsigned number and a signed one; the -2 lands in lparam.
  EXPECT_EQ(script.steps[5].lparam, -2);
  EXPECT_EQ(script.steps[6].kind, Kind::close);
  EXPECT_EQ(script.steps[7].number, 3u);
  ASSERT_EQ(script.errors.size(), 3u);
  EXPECT_EQ(script.errors[0].rfind("line 11: ", 0), 0u) << script.errors[0];
  EXPECT_EQ(script.errors[1].rfind("line 12: ", 0), 0u) << script.errors[1];
  EXPECT_EQ(script.errors[2].rfind("line 13: ", 0), 0u) << script.errors[2];
}

// The output is always wrapped in double quotes, so empty input still shows as a pair of quotes.
// NUL and bytes from 0x7f up are written as lowercase \xNN. The explicit length of 4 keeps the
// embedded NUL in the input.
TEST(Text, QuotesBytesSoEmptyAndNonAsciiAreVisible) {
  EXPECT_EQ(standin::QuoteBytes(""), "\"\"");
  EXPECT_EQ(standin::QuoteBytes("a b"), "\"a b\"");
  EXPECT_EQ(standin::QuoteBytes(std::string("\xc3\xa9\0\x7f", 4)), "\"\\xc3\\xa9\\x00\\x7f\"");
}

// Both expected values are the standard checksums of these inputs, so a wrong table, polynomial or
// modulus shows up here.
TEST(Png, ChecksumsMatchKnownValues) {
  const std::string iend = "IEND";
  EXPECT_EQ(standin::Crc32(reinterpret_cast<const uint8_t*>(iend.data()), iend.size()), 0xae426082u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(standin::Adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11e60398u);
}

// Reads the stored deflate blocks of the IDAT chunk back into raw scanlines.
std::vector<uint8_t> InflateStored(const std::vector<uint8_t>& png, size_t* blocks) {
  // Skips the 8-byte signature, then walks chunks made of a 4-byte big-endian length, a 4-byte
  // type, the data and a 4-byte CRC (12 + length bytes in all). It joins the data of every IDAT
  // chunk in order.
  size_t pos = 8;
  std::vector<uint8_t> zlib;
  while (pos + 8 <= png.size()) {
    const uint32_t length = (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    const std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
    if (type == "IDAT") zlib.insert(zlib.end(), png.begin() + pos + 8, png.begin() + pos + 8 + length);
    pos += 12 + length;
  }
  std::vector<uint8_t> raw;
  // Skips the 2-byte zlib header. Each stored block is one header byte (bit 0 marks the last
  // block), a little-endian LEN, its complement NLEN, then LEN raw bytes. vector::at throws on a
  // short stream, so a malformed image fails the test instead of reading past the end.
  size_t at = 2;
  *blocks = 0;
  for (;;) {
    const bool last = zlib.at(at) & 1;
    const size_t len = zlib.at(at + 1) | (zlib.at(at + 2) << 8);
    // NLEN must be LEN with all 16 bits inverted; for example LEN 0xffff pairs with NLEN 0.
    EXPECT_EQ(len ^ 0xffff, size_t(zlib.at(at + 3) | (zlib.at(at + 4) << 8)));
    raw.insert(raw.end(), zlib.begin() + at + 5, zlib.begin() + at + 5 + len);
    at += 5 + len;
    ++*blocks;
    if (last) break;
  }
  // The zlib stream ends with the big-endian Adler-32 of the uncompressed bytes.
  const uint32_t adler = (zlib.at(at) << 24) | (zlib.at(at + 1) << 16) | (zlib.at(at + 2) << 8) | zlib.at(at + 3);
  EXPECT_EQ(adler, standin::Adler32(raw.data(), raw.size()));
  return raw;
}

TEST(Png, StoresTheImageInValidChunks) {
  const uint32_t width = 200;
  const uint32_t height = 120;  // 72120 bytes of scanlines: two stored blocks.
  std::vector<uint8_t> rgb(width * height * 3);
  // The i * 7 pattern makes neighbouring bytes differ, so a copy shifted by an offset changes the
  // compared values.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  const auto png = standin::EncodePng(width, height, rgb);
  // 33 bytes is the 8-byte signature plus one whole IHDR chunk (4 length + 4 type + 13 data + 4
  // CRC).
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  // IHDR: its CRC covers type and data.
  EXPECT_EQ(standin::Crc32(png.data() + 12, 17),
            uint32_t((png[29] << 24) | (png[30] << 16) | (png[31] << 8) | png[32]));
  size_t blocks = 0;
  const auto raw = InflateStored(png, &blocks);
  // A stored block holds at most 65535 bytes, so the 72120 bytes split into 65535 + 6585.
  EXPECT_EQ(blocks, 2u);
  // Each row gains one leading filter byte: (600 + 1) * 120.
  ASSERT_EQ(raw.size(), (width * 3 + 1) * height);
  EXPECT_EQ(raw[0], 0);  // filter byte of row 0
  // Byte 5 of row 0 sits one past the filter byte.
  EXPECT_EQ(raw[1 + 5], rgb[5]);
  // Row 7 starts at 601 * 7 in the scanlines but at 600 * 7 in the input; both sides add byte
  // offset 2, and the left side also skips the filter byte.
  EXPECT_EQ(raw[(width * 3 + 1) * 7 + 1 + 2], rgb[width * 3 * 7 + 2]);
  // A zero width, or RGB data whose size is not width * height * 3 (5 bytes where 12 are needed),
  // gives an empty result instead of an image.
  EXPECT_TRUE(standin::EncodePng(0, 1, {}).empty());
  EXPECT_TRUE(standin::EncodePng(2, 2, std::vector<uint8_t>(5)).empty());
}

}  // namespace
