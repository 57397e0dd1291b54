#ifndef FLUTTER_BYTE_STREAMS_H_
#define FLUTTER_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>

namespace flutter {

// Reads the bytes of an encoded message.
//
// Beyond the published reading calls, a reader keeps a failure flag and a
// nesting depth: a message that is truncated, malformed or absurdly deep
// marks the reader failed instead of reading out of bounds, and the codec
// then treats the whole message as undecodable.
class ByteStreamReader {
 public:
  ByteStreamReader() = default;
  virtual ~ByteStreamReader() = default;

  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips to the next multiple of alignment, counted from the start.
  virtual void ReadAlignment(uint8_t alignment) = 0;

  int32_t ReadInt32() {
    int32_t value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), 4);
    return value;
  }
  int64_t ReadInt64() {
    int64_t value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), 8);
    return value;
  }
  double ReadDouble() {
    double value = 0;
    ReadBytes(reinterpret_cast<uint8_t*>(&value), 8);
    return value;
  }

  // How many bytes are left; readers that cannot tell say "plenty".
  virtual size_t BytesRemaining() const { return SIZE_MAX; }

  bool failed() const { return failed_; }
  void MarkFailed() { failed_ = true; }

  // Nested values deeper than this are refused rather than recursed into.
  static constexpr int kMaxDepth = 256;
  bool EnterNested() {
    if (depth_ >= kMaxDepth) {
      failed_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  void LeaveNested() { --depth_; }

 private:
  bool failed_ = false;
  int depth_ = 0;
};

// Writes the bytes of an encoded message.
class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;

  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Pads with zero bytes to the next multiple of alignment.
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt32(int32_t value) { WriteBytes(reinterpret_cast<const uint8_t*>(&value), 4); }
  void WriteInt64(int64_t value) { WriteBytes(reinterpret_cast<const uint8_t*>(&value), 8); }
  void WriteDouble(double value) { WriteBytes(reinterpret_cast<const uint8_t*>(&value), 8); }
};

}  // namespace flutter

#endif  // FLUTTER_BYTE_STREAMS_H_
