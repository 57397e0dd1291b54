/*
 * Parses a ZIP archive held in memory and reads its entries. ReadZipArchive finds the end record
 * by scanning backwards, walks the central directory, checks each record against its local header,
 * and refuses entries whose data falls outside the file or overlaps another entry's. The result is
 * a ZipArchive of names and offsets. FindEntry looks an entry up by exact name. ReadEntry copies
 * or raw-inflates an entry's bytes from its data_offset and checks size and CRC-32. ReadEntry uses
 * the offsets as given, so the entry must come from ReadZipArchive run on the same byte vector.
 */
#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <set>

namespace zolmen::appx_standin {
namespace {

// Signatures and the sizes of the fixed parts of the local header, central record and end record;
// the names and extra fields that follow are counted separately.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Little-endian field readers; the caller must already have checked that the bytes at `at` exist.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The end record is the last thing in the file: its comment runs to the end.
bool FindEndRecord(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
  if (bytes.size() < kEndRecordSize) return false;
  // The end record's comment length is 16 bits, so the record starts at most 22 + 0xFFFF bytes
  // before the end. For a 70000-byte file the search stops at 70000 - 22 - 65535 = 4443.
  const std::size_t lowest = bytes.size() > kEndRecordSize + 0xFFFF ? bytes.size() - kEndRecordSize - 0xFFFF : 0;
  // Starts at size - 22 (the post-decrement runs first) and goes down to lowest inclusive, so the
  // match nearest the end wins.
  for (std::size_t i = bytes.size() - kEndRecordSize + 1; i-- > lowest;) {
    // A signature counts only if its comment length reaches exactly to the end of the file. For a
    // 100-byte file with no comment, only i = 78 matches (78 + 22 + 0 = 100).
    if (U32(bytes, i) == kEndRecordSignature && i + kEndRecordSize + U16(bytes, i + 20) == bytes.size()) {
      at = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadZipArchive(const std::vector<std::uint8_t>& bytes, ZipArchive& archive) {
  archive = ZipArchive{};
  std::size_t end = 0;
  if (!FindEndRecord(bytes, end)) return false;
  const std::uint16_t disk = U16(bytes, end + 4);
  const std::uint16_t directory_disk = U16(bytes, end + 6);
  const std::uint16_t disk_entries = U16(bytes, end + 8);
  const std::uint16_t total_entries = U16(bytes, end + 10);
  const std::uint32_t directory_size = U32(bytes, end + 12);
  const std::uint32_t directory_offset = U32(bytes, end + 16);
  // ZIP64 marks these fields with all ones; spanned archives use the disks.
  if (disk != 0 || directory_disk != 0 || disk_entries != total_entries || total_entries == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return false;
  }
  // The directory must end exactly where the end record begins. The sum is taken in size_t so that
  // two large 32-bit values cannot wrap.
  if (static_cast<std::size_t>(directory_offset) + directory_size != end) return false;

  std::set<std::string> names;
  std::size_t at = directory_offset;
  for (std::uint16_t i = 0; i < total_entries; ++i) {
    // `at` never passes `end`: it starts at directory_offset, which is at most end, and grows only
    // by records already checked to fit.
    if (end - at < kCentralHeaderSize || U32(bytes, at) != kCentralHeaderSignature) return false;
    ZipEntry entry;
    const std::uint16_t flags = U16(bytes, at + 8);
    entry.method = U16(bytes, at + 10);
    entry.crc32 = U32(bytes, at + 16);
    entry.compressed_size = U32(bytes, at + 20);
    entry.size = U32(bytes, at + 24);
    const std::size_t name_size = U16(bytes, at + 28);
    const std::size_t extra_size = U16(bytes, at + 30);
    const std::size_t comment_size = U16(bytes, at + 32);
    entry.local_header_offset = U32(bytes, at + 42);
    const std::size_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
    // The whole record, with its name, extra field and comment, must fit before the end record,
    // and an empty name is refused.
    if (end - at < record_size || name_size == 0) return false;
    if ((flags & kFlagEncrypted) != 0 || (entry.method != kStored && entry.method != kDeflated)) return false;
    if (entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF || entry.local_header_offset == 0xFFFFFFFF) {
      return false;
    }
    // Stored data is copied verbatim, so its two sizes must agree.
    if (entry.method == kStored && entry.compressed_size != entry.size) return false;
    entry.name.assign(reinterpret_cast<const char*>(&bytes[at + kCentralHeaderSize]), name_size);
    // insert reports false for a name already seen, so duplicate names reject the archive and
    // FindEntry's first match is the only one.
    if (!names.insert(entry.name).second) return false;
    entry.central_offset = at;
    entry.central_size = record_size;

    // The local header must lie before the central directory with its fixed 30 bytes fitting
    // there.
    const std::size_t local = entry.local_header_offset;
    if (local > directory_offset || directory_offset - local < kLocalHeaderSize ||
        U32(bytes, local) != kLocalHeaderSignature) {
      return false;
    }
    const std::size_t local_name_size = U16(bytes, local + 26);
    const std::size_t local_extra_size = U16(bytes, local + 28);
    entry.local_header_size = static_cast<std::uint32_t>(kLocalHeaderSize + local_name_size + local_extra_size);
    // The local copy of the name must have the same length and bytes as the central one.
    if (local_name_size != name_size ||
        !std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(local + kLocalHeaderSize),
                    bytes.begin() + static_cast<std::ptrdiff_t>(local + kLocalHeaderSize + name_size),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kCentralHeaderSize))) {
      return false;
    }
    entry.data_offset = static_cast<std::uint32_t>(local + entry.local_header_size);
    // The entry's compressed data must end at or before the central directory. For example,
    // data_offset 60 with compressed_size 50 needs directory_offset of at least 110.
    if (entry.data_offset > directory_offset || directory_offset - entry.data_offset < entry.compressed_size) {
      return false;
    }
    // Without the data-descriptor flag the local header repeats CRC and sizes, and they must match
    // the central record. With the flag those local fields are not compared, and only the central
    // values are used.
    if ((flags & kFlagDataDescriptor) == 0 &&
        (U32(bytes, local + 14) != entry.crc32 || U32(bytes, local + 18) != entry.compressed_size ||
         U32(bytes, local + 22) != entry.size)) {
      return false;
    }
    archive.entries.push_back(std::move(entry));
    at += record_size;
  }
  // The records must fill the directory exactly, with no trailing bytes before the end record.
  if (at != end) return false;

  // No two entries may share bytes.
  std::vector<const ZipEntry*> by_offset;
  // The pointers stay valid because entries is not resized after this point.
  for (const ZipEntry& entry : archive.entries) by_offset.push_back(&entry);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->local_header_offset < b->local_header_offset; });
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    const ZipEntry& before = *by_offset[i - 1];
    // In header order, each entry's data must end by the next header. A header at 0 with
    // data_offset 40 and compressed_size 100 ends at 140, so a next header at 130 fails.
    if (static_cast<std::size_t>(before.data_offset) + before.compressed_size > by_offset[i]->local_header_offset) {
      return false;
    }
  }
  archive.central_directory_offset = directory_offset;
  archive.central_directory_size = directory_size;
  archive.end_record_offset = end;
  return true;
}

// Linear search, returning the first exact, case-sensitive match.
const ZipEntry* FindEntry(const ZipArchive& archive, const std::string& name) noexcept {
  for (const ZipEntry& entry : archive.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool ReadEntry(const std::vector<std::uint8_t>& bytes, const ZipEntry& entry, std::vector<std::uint8_t>& data) {
  // Sized to the declared size up front, so a stored entry is copied straight in.
  data.assign(entry.size, 0);
  const std::uint8_t* source = bytes.data() + entry.data_offset;
  if (entry.method == kStored) {
    std::copy(source, source + entry.size, data.begin());
  } else {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, which is how ZIP
    // stores deflated data.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = entry.compressed_size;
    // One spare byte shows inflated data longer than the entry's size.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entry.size) + 1);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // The output buffer holds the whole result, so one Z_FINISH call either completes the stream
    // or fails.
    const int status = inflate(&stream, Z_FINISH);
    // Success needs the stream's end marker, every compressed byte consumed, and exactly
    // entry.size bytes produced.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == entry.size;
    // Called before checking the result so the inflate state is freed on both paths.
    inflateEnd(&stream);
    if (!whole) return false;
    std::copy(out.begin(), out.begin() + entry.size, data.begin());
  }
  // crc32(0, Z_NULL, 0) gives zlib's initial CRC value. The CRC covers the uncompressed bytes, so
  // an empty entry is compared against the CRC of no data.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
  return crc == entry.crc32;
}

}  // namespace zolmen::appx_standin
