// The standard message codec's binary format: one type byte, then the
// payload. Integers and floats are little-endian; typed lists and doubles are
// aligned to their element size, counted from the start of the message.

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "flutter/byte_buffer_streams.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace flutter {

namespace {

// Each enumerator is the type byte written before a value's payload, so these numbers are part of
// the wire format. ReadValueOfType sends kLargeInt, and any byte not listed here, to the failure
// path.
enum class EncodedType : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,  // Never written; refused when read.
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Reads a typed list of count elements of T, refusing counts that the rest of
// the message cannot hold (so a forged size cannot make us allocate wildly).
template <typename T>
EncodableValue ReadTypedList(ByteStreamReader* stream, size_t count, uint8_t alignment) {
  // Padding is skipped before the size check, so BytesRemaining counts only the bytes that can
  // hold elements.
  if (alignment > 1) stream->ReadAlignment(alignment);
  // Dividing instead of multiplying keeps this check from overflowing. With 100 bytes left, an
  // int32 list claiming 1000 elements fails, since 100 / 4 = 25 < 1000, before any vector is
  // allocated. A stream that already failed while reading the size or padding is refused here too.
  if (stream->failed() || count > stream->BytesRemaining() / sizeof(T)) {
    stream->MarkFailed();
    return EncodableValue();
  }
  std::vector<T> values(count);
  // Elements are copied byte for byte into the vector, with no per-element conversion.
  if (count > 0) stream->ReadBytes(reinterpret_cast<uint8_t*>(values.data()), count * sizeof(T));
  return EncodableValue(std::move(values));
}

// Writes only the padding and the elements, because the caller has already written the type byte
// and the count. Example: an int32 list of 3 at the start of a message puts the type at 0 and the
// size at 1, then pad bytes at 2 and 3, then the elements at 4 to 15.
template <typename T>
void WriteTypedList(const std::vector<T>& values, ByteStreamWriter* stream) {
  // Elements start on a multiple of their own size, counted from the start
  // of the message.
  if (sizeof(T) > 1) stream->WriteAlignment(static_cast<uint8_t>(sizeof(T)));
  if (!values.empty()) stream->WriteBytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T));
}

// Scoped nesting level of one list or map.
class NestingGuard {
 public:
  // Records whether EnterNested accepted the new level. The destructor therefore leaves only a
  // level that was actually entered, and every early break in ReadValueOfType still unwinds it.
  explicit NestingGuard(ByteStreamReader* stream) : stream_(stream), entered_(stream->EnterNested()) {}
  ~NestingGuard() {
    if (entered_) stream_->LeaveNested();
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  ByteStreamReader* stream_;
  bool entered_;
};

}  // namespace

// ---------------------------------------------------------------- serializer

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

// A function-local static, built on first use. Its address is the key that both codecs'
// GetInstance use for the default serializer.
const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer instance;
  return instance;
}

// The failed checks before and after each step mean that a failure anywhere, even deep inside a
// nested list, yields null rather than a half-built value. A stream that has already failed reads
// nothing more.
EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  if (stream->failed()) return EncodableValue();
  const uint8_t type = stream->ReadByte();
  if (stream->failed()) return EncodableValue();
  EncodableValue value = ReadValueOfType(type, stream);
  if (stream->failed()) return EncodableValue();
  return value;
}

// Every break below leads to MarkFailed and a null result, which ReadValue also enforces.
EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type, ByteStreamReader* stream) const {
  switch (static_cast<EncodedType>(type)) {
    case EncodedType::kNull:
      return EncodableValue();
    case EncodedType::kTrue:
      return EncodableValue(true);
    case EncodedType::kFalse:
      return EncodableValue(false);
    case EncodedType::kInt32:
      return EncodableValue(stream->ReadInt32());
    case EncodedType::kInt64:
      return EncodableValue(stream->ReadInt64());
    case EncodedType::kFloat64:
      // The double starts at the next multiple of 8 from the start of the message, matching the
      // padding that WriteValue puts after the type byte.
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadDouble());
    case EncodedType::kString: {
      const size_t size = ReadSize(stream);
      // A size beyond the remaining bytes is refused before the string is allocated.
      if (stream->failed() || size > stream->BytesRemaining()) break;
      std::string text(size, '\0');
      if (size > 0) stream->ReadBytes(reinterpret_cast<uint8_t*>(&text[0]), size);
      return EncodableValue(std::move(text));
    }
    case EncodedType::kUInt8List:
      // ReadSize runs before ReadTypedList, which checks the stream's failed flag, so a truncated
      // size is caught there.
      return ReadTypedList<uint8_t>(stream, ReadSize(stream), 1);
    case EncodedType::kInt32List:
      return ReadTypedList<int32_t>(stream, ReadSize(stream), 4);
    case EncodedType::kInt64List:
      return ReadTypedList<int64_t>(stream, ReadSize(stream), 8);
    case EncodedType::kFloat64List:
      return ReadTypedList<double>(stream, ReadSize(stream), 8);
    case EncodedType::kFloat32List:
      return ReadTypedList<float>(stream, ReadSize(stream), 4);
    case EncodedType::kList: {
      const size_t count = ReadSize(stream);
      // Every element takes at least its type byte.
      if (stream->failed() || count > stream->BytesRemaining()) break;
      // The guard lives until the end of this case. The nesting level therefore covers the reading
      // of every element and is released on each path out.
      NestingGuard nesting(stream);
      if (!nesting.entered()) break;
      EncodableList list;
      // The check above bounds this reservation: count never exceeds the bytes left, so a 5-byte
      // tail reserves at most 5 elements.
      list.reserve(count);
      // The loop stops at the first failed element, and the break after it discards the partial
      // list.
      for (size_t i = 0; i < count && !stream->failed(); ++i) list.push_back(ReadValue(stream));
      if (stream->failed()) break;
      return EncodableValue(std::move(list));
    }
    case EncodedType::kMap: {
      const size_t count = ReadSize(stream);
      // Each entry needs at least two type bytes, one for the key and one for the value. So 7
      // bytes left allow at most 3 entries, and a count of 4 fails.
      if (stream->failed() || count > stream->BytesRemaining() / 2) break;
      NestingGuard nesting(stream);
      if (!nesting.entered()) break;
      EncodableMap map;
      for (size_t i = 0; i < count && !stream->failed(); ++i) {
        EncodableValue key = ReadValue(stream);
        EncodableValue value = ReadValue(stream);
        // A repeated key keeps the value read last, so the map may hold fewer entries than count.
        map.insert_or_assign(std::move(key), std::move(value));
      }
      if (stream->failed()) break;
      return EncodableValue(std::move(map));
    }
    case EncodedType::kLargeInt:
    default:
      break;
  }
  stream->MarkFailed();
  return EncodableValue();
}

// Example: 200 arrives as one byte, 300 as 254 then two bytes, and 70000 as 255 then four bytes.
// The wider forms are copied byte for byte into the integer.
size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t byte = stream->ReadByte();
  if (byte < 254) return byte;
  if (byte == 254) {
    uint16_t value = 0;
    stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), 2);
    return value;
  }
  uint32_t value = 0;
  stream->ReadBytes(reinterpret_cast<uint8_t*>(&value), 4);
  return value;
}

// Mirrors ReadSize by choosing the narrowest form that fits. So 253 takes one byte, 254 already
// needs three (the 254 marker plus 16 bits), and 65536 needs five.
void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    stream->WriteByte(254);
    const uint16_t value = static_cast<uint16_t>(size);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), 2);
  } else {
    stream->WriteByte(255);
    const uint32_t value = static_cast<uint32_t>(size);
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(&value), 4);
  }
}

// Each branch writes the type byte first and then the payload, so any padding lands between the
// type byte and the payload, where the reader expects it.
void StandardCodecSerializer::WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const {
  auto type = [stream](EncodedType t) { stream->WriteByte(static_cast<uint8_t>(t)); };
  if (std::holds_alternative<std::monostate>(value)) {
    type(EncodedType::kNull);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    type(*b ? EncodedType::kTrue : EncodedType::kFalse);
  } else if (const auto* i32 = std::get_if<int32_t>(&value)) {
    type(EncodedType::kInt32);
    stream->WriteInt32(*i32);
  } else if (const auto* i64 = std::get_if<int64_t>(&value)) {
    type(EncodedType::kInt64);
    stream->WriteInt64(*i64);
  } else if (const auto* d = std::get_if<double>(&value)) {
    type(EncodedType::kFloat64);
    // Pads so that the double starts on a multiple of 8 from the message start. At offset 0, the
    // type byte is followed by seven pad bytes and the double sits at 8.
    stream->WriteAlignment(8);
    stream->WriteDouble(*d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    type(EncodedType::kString);
    WriteSize(s->size(), stream);
    // An empty string is just the type byte and a zero size.
    if (!s->empty()) stream->WriteBytes(reinterpret_cast<const uint8_t*>(s->data()), s->size());
  } else if (const auto* u8 = std::get_if<std::vector<uint8_t>>(&value)) {
    type(EncodedType::kUInt8List);
    WriteSize(u8->size(), stream);
    WriteTypedList(*u8, stream);
  } else if (const auto* l32 = std::get_if<std::vector<int32_t>>(&value)) {
    type(EncodedType::kInt32List);
    WriteSize(l32->size(), stream);
    WriteTypedList(*l32, stream);
  } else if (const auto* l64 = std::get_if<std::vector<int64_t>>(&value)) {
    type(EncodedType::kInt64List);
    WriteSize(l64->size(), stream);
    WriteTypedList(*l64, stream);
  } else if (const auto* lf64 = std::get_if<std::vector<double>>(&value)) {
    type(EncodedType::kFloat64List);
    WriteSize(lf64->size(), stream);
    WriteTypedList(*lf64, stream);
  } else if (const auto* lf32 = std::get_if<std::vector<float>>(&value)) {
    type(EncodedType::kFloat32List);
    WriteSize(lf32->size(), stream);
    WriteTypedList(*lf32, stream);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    type(EncodedType::kList);
    WriteSize(list->size(), stream);
    // WriteValue is called virtually here, so a subclass's custom types are also encoded inside
    // lists and maps.
    for (const auto& item : *list) WriteValue(item, stream);
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    type(EncodedType::kMap);
    WriteSize(map->size(), stream);
    // Keys and values alternate in the map's iteration order, and the reader relies on this
    // pairing.
    for (const auto& [key, item] : *map) {
      WriteValue(key, stream);
      WriteValue(item, stream);
    }
  } else {
    // A custom value reaching the standard serializer has no encoding; it
    // goes out as null rather than as a corrupt message.
    std::cerr << "Unhandled custom type in StandardCodecSerializer::WriteValue." << std::endl;
    type(EncodedType::kNull);
  }
}

// ------------------------------------------------------------ message codec

const StandardMessageCodec& StandardMessageCodec::GetInstance(const StandardCodecSerializer* serializer) {
  // Null and the standard serializer share one slot, so both return the same codec.
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  static std::mutex mutex;
  // Allocated with new and never deleted, so returned references stay valid for the rest of the
  // process, including during static destruction. Codecs are keyed by serializer address.
  static auto* instances = new std::map<const StandardCodecSerializer*, std::unique_ptr<StandardMessageCodec>>();
  // The lock makes concurrent first calls for one serializer create a single codec.
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*instances)[serializer];
  if (!slot) slot.reset(new StandardMessageCodec(serializer));
  return *slot;
}

StandardMessageCodec::StandardMessageCodec(const StandardCodecSerializer* serializer) : serializer_(serializer) {}
StandardMessageCodec::~StandardMessageCodec() = default;

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(const uint8_t* binary_message,
                                                                            size_t message_size) const {
  // An absent or empty message decodes to a null value, not a failure.
  if (!binary_message || message_size == 0) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader stream(binary_message, message_size);
  EncodableValue value = serializer_->ReadValue(&stream);
  // Trailing bytes after one complete value make the message invalid, which is signalled by a null
  // pointer.
  if (stream.failed() || stream.BytesRemaining() != 0) return nullptr;
  return std::make_unique<EncodableValue>(std::move(value));
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(const EncodableValue& message) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(encoded.get());
  serializer_->WriteValue(message, &stream);
  return encoded;
}

// ------------------------------------------------------------- method codec

const StandardMethodCodec& StandardMethodCodec::GetInstance(const StandardCodecSerializer* serializer) {
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  static std::mutex mutex;
  static auto* instances = new std::map<const StandardCodecSerializer*, std::unique_ptr<StandardMethodCodec>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*instances)[serializer];
  if (!slot) slot.reset(new StandardMethodCodec(serializer));
  return *slot;
}

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer) : serializer_(serializer) {}
StandardMethodCodec::~StandardMethodCodec() = default;

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(const uint8_t* message,
                                                                                          size_t message_size) const {
  // Both values are read before any check. Once the stream has failed, ReadValue returns null
  // without reading, so the single check below covers every error.
  ByteBufferStreamReader stream(message, message_size);
  EncodableValue name = serializer_->ReadValue(&stream);
  EncodableValue arguments = serializer_->ReadValue(&stream);
  const auto* method_name = std::get_if<std::string>(&name);
  // A name that is not a string, a stream failure or leftover bytes all reject the call.
  // MethodChannel then answers NotImplemented.
  if (stream.failed() || stream.BytesRemaining() != 0 || method_name == nullptr) return nullptr;
  return std::make_unique<MethodCall<EncodableValue>>(*method_name,
                                                      std::make_unique<EncodableValue>(std::move(arguments)));
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(encoded.get());
  serializer_->WriteValue(EncodableValue(method_call.method_name()), &stream);
  // A call without arguments is written as an explicit null, so decoding yields a null value
  // rather than a missing one.
  serializer_->WriteValue(method_call.arguments() ? *method_call.arguments() : EncodableValue(), &stream);
  return encoded;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(encoded.get());
  // Byte 0 marks success, and DecodeAndProcessResponseEnvelopeInternal branches on this byte.
  stream.WriteByte(0);
  serializer_->WriteValue(result ? *result : EncodableValue(), &stream);
  return encoded;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message, const EncodableValue* error_details) const {
  auto encoded = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(encoded.get());
  stream.WriteByte(1);
  serializer_->WriteValue(EncodableValue(error_code), &stream);
  // An empty message is written as null, and the decoder turns null back into an empty string, so
  // the two cannot be told apart after a round trip.
  serializer_->WriteValue(error_message.empty() ? EncodableValue() : EncodableValue(error_message), &stream);
  serializer_->WriteValue(error_details ? *error_details : EncodableValue(), &stream);
  return encoded;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t response_size,
                                                                   MethodResult<EncodableValue>* result) const {
  // An empty reply means that no receiver handled the call. It is reported as NotImplemented and
  // counted as a valid answer.
  if (response == nullptr || response_size == 0) {
    if (result) result->NotImplemented();
    return true;
  }
  ByteBufferStreamReader stream(response, response_size);
  const uint8_t kind = stream.ReadByte();
  if (kind == 0) {
    EncodableValue value = serializer_->ReadValue(&stream);
    if (stream.failed() || stream.BytesRemaining() != 0) return false;
    if (result) {
      // A null value calls Success() with no argument rather than passing a null value.
      if (value.IsNull()) {
        result->Success();
      } else {
        result->Success(value);
      }
    }
    return true;
  }
  if (kind == 1) {
    EncodableValue code = serializer_->ReadValue(&stream);
    EncodableValue message = serializer_->ReadValue(&stream);
    EncodableValue details = serializer_->ReadValue(&stream);
    const auto* code_text = std::get_if<std::string>(&code);
    const auto* message_text = std::get_if<std::string>(&message);
    // The code must be a string and the message a string or null. The details may be any value.
    if (stream.failed() || stream.BytesRemaining() != 0 || code_text == nullptr ||
        (message_text == nullptr && !message.IsNull())) {
      return false;
    }
    if (result) {
      // A null message becomes an empty string.
      const std::string text = message_text ? *message_text : std::string();
      if (details.IsNull()) {
        result->Error(*code_text, text);
      } else {
        result->Error(*code_text, text, details);
      }
    }
    return true;
  }
  // Any other leading byte is not an envelope, and MethodChannel logs the false return.
  return false;
}

}  // namespace flutter
