#pragma once
// The ZIP container of an app package, read from memory: the central
// directory, each entry's place in the file, and an entry's bytes (stored or
// raw-deflated, checked against its CRC-32 and size). Packages larger than
// the classic ZIP limits (ZIP64) are refused: the test packages are small.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolmen::appx_standin {

struct ZipEntry {
  std::string name;          // as stored, with '/' separators
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_header_offset = 0;
  std::uint32_t local_header_size = 0;  // fixed part, name and extra field
  std::uint32_t data_offset = 0;
  std::size_t central_offset = 0;  // of its central directory record
  std::size_t central_size = 0;
};

struct ZipArchive {
  std::vector<ZipEntry> entries;  // in central directory order
  std::size_t central_directory_offset = 0;
  std::size_t central_directory_size = 0;
  std::size_t end_record_offset = 0;
};

// Reads the directory of `bytes`; false when it is not a well-formed ZIP
// (bad signatures, entries outside the file, overlapping data, a name seen
// twice, encryption, ZIP64, or anything but stored or deflated data).
[[nodiscard]] bool ReadZipArchive(const std::vector<std::uint8_t>& bytes, ZipArchive& archive);

// The entry named `name` exactly, or null.
[[nodiscard]] const ZipEntry* FindEntry(const ZipArchive& archive, const std::string& name) noexcept;

// The uncompressed bytes of `entry`; false when they do not inflate to its
// size or do not match its CRC-32.
[[nodiscard]] bool ReadEntry(const std::vector<std::uint8_t>& bytes, const ZipEntry& entry,
                             std::vector<std::uint8_t>& data);

}  // namespace zolmen::appx_standin
