#pragma once
// PNG encoding of 8-bit RGB images, with stored (uncompressed) deflate
// blocks: simple and exact, at the cost of size.
#include <cstdint>
#include <vector>

namespace standin {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size);

// rgb holds height rows of width × 3 bytes, top row first. Empty result for
// a zero or mismatched size.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace standin
