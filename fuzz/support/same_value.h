/*
 * Compares two EncodableValues for round-trip checks, recursing through lists and maps element by
 * element. Doubles and vectors of doubles or floats compare by the bytes of their representation,
 * so two values with identical bits match even where operator== would not. Every other alternative
 * falls back to the variant's own operator==.
 */
#pragma once
// Value equality for round-trip checks: the codec must give back the very
// bits it was given, so floating-point values compare by representation
// (NaN equals the same NaN, 0.0 differs from -0.0).
#include <flutter/encodable_value.h>

#include <cstring>
#include <variant>
#include <vector>

namespace zolmen::fuzz {

bool SameValue(const flutter::EncodableValue& a, const flutter::EncodableValue& b);

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool SameValue(const flutter::EncodableValue& a, const flutter::EncodableValue& b) {
  // Different alternatives are unequal even when they hold the same number, such as an int32 and
  // an int64 of 5; past this check, std::get on b cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) return std::memcmp(x, &std::get<double>(b), sizeof(double)) == 0;
  if (const auto* x = std::get_if<std::vector<double>>(&a)) return SameBits(*x, std::get<std::vector<double>>(b));
  if (const auto* x = std::get_if<std::vector<float>>(&a)) return SameBits(*x, std::get<std::vector<float>>(b));
  if (const auto* x = std::get_if<flutter::EncodableList>(&a)) {
    const auto& y = std::get<flutter::EncodableList>(b);
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!SameValue((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const auto* x = std::get_if<flutter::EncodableMap>(&a)) {
    const auto& y = std::get<flutter::EncodableMap>(b);
    if (x->size() != y.size()) return false;
    // Both maps are walked in their own sorted order in lockstep, so maps of equal size match only
    // when their entries pair up one to one.
    for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
      if (!SameValue(i->first, j->first) || !SameValue(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace zolmen::fuzz
