/*
 * Builds a PNG byte image from 8-bit RGB pixels. EncodePng puts a filter byte before each row,
 * wraps the rows in a zlib stream of stored deflate blocks that ends with an Adler-32 sum, and
 * writes the signature followed by IHDR, IDAT and IEND chunks. Each chunk carries a big-endian
 * length and a CRC-32 computed over its type and data.
 */
#include "png_writer.h"

#include <algorithm>

namespace standin {

// crc is a running value: passing one call's result as the crc of the next call gives the CRC of
// both pieces joined. The constant is the reflected form of the standard CRC-32 polynomial that
// PNG uses.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (size_t i = 0; i < size; ++i) {
    // Both sums are reduced modulo 65521 after every byte, so each stays below 16 bits before
    // packing; empty data gives 1.
    a = (a + data[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  // The length counts only the data bytes, while the CRC covers the type and data but not the
  // length; that is why start is taken after the length is written.
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// zlib stream of stored deflate blocks (at most 65535 bytes each).
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  // A zlib header with deflate and a 32K window; the two bytes read as 0x7801, which is divisible
  // by 31 as zlib requires.
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t offset = 0;
  // The do-while emits at least one block, so empty input still ends in a final empty block. Each
  // block header holds the last-block flag, LEN and its ones' complement NLEN, all little-endian.
  // For example, 70000 bytes become blocks of 65535 and 4465.
  do {
    const size_t length = std::min<size_t>(65535, raw.size() - offset);
    const bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  PutBigEndian(out, Adler32(raw.data(), raw.size()));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  const size_t row = static_cast<size_t>(width) * 3;
  // The pixel buffer must match the size exactly: width 2 and height 3 need 2 × 3 × 3 = 18 bytes.
  if (width == 0 || height == 0 || rgb.size() != row * height) return {};
  std::vector<uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // Filter: none.
    raw.insert(raw.end(), rgb.begin() + y * row, rgb.begin() + (y + 1) * row);
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace.
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace standin
