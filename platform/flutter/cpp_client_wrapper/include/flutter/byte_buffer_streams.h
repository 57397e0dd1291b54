/*
 * Byte-stream reader and writer over memory. The reader walks a caller-owned range and, on any
 * read past the end, marks itself failed, zero-fills the output and moves to the end, so later
 * reads fail too. The writer appends to a caller-owned vector.
 */
#ifndef FLUTTER_BYTE_BUFFER_STREAMS_H_
#define FLUTTER_BYTE_BUFFER_STREAMS_H_

#include <cstring>
#include <vector>

#include "byte_streams.h"

namespace flutter {

// Reads from a caller-owned byte range. Reading past the end marks the reader
// failed and yields zero bytes.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  // A null pointer is treated as an empty range.
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}

  uint8_t ReadByte() override {
    if (location_ >= size_) {
      MarkFailed();
      return 0;
    }
    return bytes_[location_++];
  }

  void ReadBytes(uint8_t* buffer, size_t length) override {
    // Compared against the bytes remaining rather than location_ + length, so a huge length cannot
    // overflow.
    if (length > size_ - location_) {
      MarkFailed();
      std::memset(buffer, 0, length);
      location_ = size_;
      return;
    }
    if (length > 0) std::memcpy(buffer, bytes_ + location_, length);
    location_ += length;
  }

  void ReadAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t mod = location_ % alignment;
    if (mod == 0) return;
    // For location 5 and alignment 4, mod is 1 and skip is 3, moving to 8.
    const size_t skip = alignment - mod;
    if (skip > size_ - location_) {
      MarkFailed();
      location_ = size_;
      return;
    }
    location_ += skip;
  }

  size_t BytesRemaining() const override { return size_ - location_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

// Appends to a caller-owned vector; alignment counts from its start.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : bytes_(buffer) {}

  void WriteByte(uint8_t byte) override { bytes_->push_back(byte); }

  void WriteBytes(const uint8_t* bytes, size_t length) override {
    if (length > 0) bytes_->insert(bytes_->end(), bytes, bytes + length);
  }

  void WriteAlignment(uint8_t alignment) override {
    if (alignment == 0) return;
    const size_t mod = bytes_->size() % alignment;
    // Pads with alignment - mod zero bytes; at size 6 with alignment 8 it adds 2.
    if (mod != 0) bytes_->insert(bytes_->end(), alignment - mod, 0);
  }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace flutter

#endif  // FLUTTER_BYTE_BUFFER_STREAMS_H_
