#pragma once
// Independent statements of the value rules the channels' argument decoders
// share, for the fuzz targets to judge the decoders by. Written apart from
// the product's readers on purpose: a target that used them would only
// compare the decoders with themselves.
#include <flutter/encodable_value.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace zolmen::fuzz {

inline const flutter::EncodableValue* Find(const flutter::EncodableMap& map, const char* key) {
  const auto it = map.find(flutter::EncodableValue(std::string(key)));
  return it == map.end() ? nullptr : &it->second;
}

// The map when the value is one holding exactly these string keys.
inline const flutter::EncodableMap* ExactMap(const flutter::EncodableValue* value,
                                             std::initializer_list<const char*> keys) {
  const auto* map = value == nullptr ? nullptr : std::get_if<flutter::EncodableMap>(value);
  if (map == nullptr || map->size() != keys.size()) return nullptr;
  for (const char* key : keys) {
    if (Find(*map, key) == nullptr) return nullptr;
  }
  return map;
}

// An integer of either codec width.
inline std::optional<std::int64_t> Integer(const flutter::EncodableValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* v32 = std::get_if<std::int32_t>(value)) return *v32;
  if (const auto* v64 = std::get_if<std::int64_t>(value)) return *v64;
  return std::nullopt;
}

inline std::optional<std::int64_t> IntegerIn(const flutter::EncodableValue* value, std::int64_t low,
                                             std::int64_t high) {
  std::optional<std::int64_t> number = Integer(value);
  if (number && (*number < low || *number > high)) number.reset();
  return number;
}

}  // namespace zolmen::fuzz
