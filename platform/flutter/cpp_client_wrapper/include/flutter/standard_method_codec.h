/*
 * Declares the method codec that frames calls and answers on top of StandardCodecSerializer.
 * Instances come only from GetInstance, because the constructor is private, and GetInstance keeps
 * one codec per serializer. Each codec keeps only the serializer pointer, so a custom serializer
 * must outlive every use of its codec. The protected overrides of MethodCodec's Internal hooks do
 * the actual encoding and decoding.
 */
#ifndef FLUTTER_STANDARD_METHOD_CODEC_H_
#define FLUTTER_STANDARD_METHOD_CODEC_H_

#include <memory>
#include <string>
#include <vector>

#include "encodable_value.h"
#include "method_codec.h"
#include "standard_codec_serializer.h"

namespace flutter {

// Method calls as name value + argument value; answers as envelopes
// (0 + value, 1 + code + message + details, empty for not implemented).
class StandardMethodCodec : public MethodCodec<EncodableValue> {
 public:
  // One shared instance per serializer; null means the standard types only.
  static const StandardMethodCodec& GetInstance(const StandardCodecSerializer* serializer = nullptr);

  ~StandardMethodCodec() override;
  StandardMethodCodec(const StandardMethodCodec&) = delete;
  StandardMethodCodec& operator=(const StandardMethodCodec&) = delete;

 protected:
  // Returns null unless the message holds a string name and one argument value with no bytes left
  // over. The arguments pointer is never null; it holds a null value when the sender wrote null.
  std::unique_ptr<MethodCall<EncodableValue>> DecodeMethodCallInternal(const uint8_t* message,
                                                                       size_t message_size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMethodCallInternal(
      const MethodCall<EncodableValue>& method_call) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelopeInternal(const EncodableValue* result) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelopeInternal(const std::string& error_code,
                                                                    const std::string& error_message,
                                                                    const EncodableValue* error_details) const override;
  // Returns false for a malformed envelope and leaves result uncalled. An empty response counts as
  // handled and reports NotImplemented. The result may be null, and the envelope is still checked.
  bool DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t response_size,
                                                MethodResult<EncodableValue>* result) const override;

 private:
  // The stored serializer is never null, because GetInstance substitutes the standard serializer
  // before constructing.
  explicit StandardMethodCodec(const StandardCodecSerializer* serializer);
  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter

#endif  // FLUTTER_STANDARD_METHOD_CODEC_H_
