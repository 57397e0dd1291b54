#pragma once
// A readable text form of standard-codec values, used by application scripts
// and transcripts:
//   null  true  false  12 (int32)  12L (int64)  1.5 (double)  "text"
//   u8[1, 2]  i32[..]  i64[..]  f32[..]  f64[..]  (typed lists)
//   [a, b] (list)   {key: value, ...} (map)
// Strings take the escapes \" \\ \n \r \t and \xNN (one byte).
#include <flutter/encodable_value.h>

#include <optional>
#include <string>
#include <string_view>

namespace standin {

std::string FormatValue(const flutter::EncodableValue& value);

// The value the whole text describes; nullopt (with a reason in *error) when
// the text is malformed or has anything left over.
std::optional<flutter::EncodableValue> ParseValue(std::string_view text, std::string* error);

}  // namespace standin
