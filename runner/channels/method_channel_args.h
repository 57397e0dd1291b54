#pragma once
// Argument readers and reply helpers shared by every method channel of the
// host. Type tests are exact tests of the value's alternative: a bool is only
// the bool alternative, a map only the map alternative; a value of another
// alternative reads as missing.
#include <flutter/encodable_value.h>
#include <flutter/method_result.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zolmen::channels {

using flutter::EncodableMap;
using flutter::EncodableValue;
using MethodResultPtr = std::unique_ptr<flutter::MethodResult<EncodableValue>>;

// A call made without arguments carries the null value; a missing pointer
// reads the same way.
inline bool IsNullArgument(const EncodableValue* value) {
  return value == nullptr || std::holds_alternative<std::monostate>(*value);
}

inline const bool* ReadBool(const EncodableValue* value) {
  return value == nullptr ? nullptr : std::get_if<bool>(value);
}

inline const std::string* ReadString(const EncodableValue* value) {
  return value == nullptr ? nullptr : std::get_if<std::string>(value);
}

inline const std::vector<std::uint8_t>* ReadBytes(const EncodableValue* value) {
  return value == nullptr ? nullptr : std::get_if<std::vector<std::uint8_t>>(value);
}

inline const EncodableMap* ReadMap(const EncodableValue* value) {
  return value == nullptr ? nullptr : std::get_if<EncodableMap>(value);
}

// Integers arrive as either width; both are compared by value.
inline std::optional<std::int64_t> ReadInteger(const EncodableValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* v32 = std::get_if<std::int32_t>(value)) return *v32;
  if (const auto* v64 = std::get_if<std::int64_t>(value)) return *v64;
  return std::nullopt;
}

// Looks a string key up in a map argument; null when absent.
inline const EncodableValue* FindKey(const EncodableMap& map, const char* key) {
  const auto it = map.find(EncodableValue(std::string(key)));
  return it == map.end() ? nullptr : &it->second;
}

// Error replies carry a fixed code and message and never any details.
inline void ReplyError(flutter::MethodResult<EncodableValue>& result, const char* code, const char* message) {
  result.Error(code, message);
}

inline constexpr char kInvalidArguments[] = "invalid_arguments";
inline constexpr char kUnavailable[] = "unavailable";
inline constexpr char kInvalidState[] = "invalid_state";

}  // namespace zolmen::channels
