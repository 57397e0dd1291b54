#pragma once
// Variants of a valid text for grammar tables: one bad character at the
// first and at the last position of each field, and characters on either
// side of a character class's ranges. A check that starts a field one
// character late or stops one short lets one of them through. Likewise for
// integer ranges: both ends, and the value just outside each.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zolmen::test_support {

struct TextField {
  const char* name;  // an identifier: variant names serve as test names
  std::size_t start;
  std::size_t length;
  char bad;  // a character this field never accepts at either end
};

struct TextVariant {
  std::string name;
  std::string text;
};

inline std::string WithCharacter(std::string text, std::size_t position, char c) {
  text.at(position) = c;
  return text;
}

// "<field>_first" and "<field>_last" (one variant for a one-character field).
inline std::vector<TextVariant> BadCharacterAtFieldEdges(const std::string& valid,
                                                         const std::vector<TextField>& fields) {
  std::vector<TextVariant> variants;
  for (const TextField& field : fields) {
    variants.push_back({std::string(field.name) + "_first", WithCharacter(valid, field.start, field.bad)});
    if (field.length > 1) {
      variants.push_back(
          {std::string(field.name) + "_last", WithCharacter(valid, field.start + field.length - 1, field.bad)});
    }
  }
  return variants;
}

// One variant per character and position, named "char_<hex code>_at_<position>".
inline std::vector<TextVariant> CharactersAt(const std::string& valid, std::string_view characters,
                                             const std::vector<std::size_t>& positions) {
  std::vector<TextVariant> variants;
  for (const std::size_t position : positions) {
    for (const char c : characters) {
      static constexpr char kDigits[] = "0123456789abcdef";
      const auto code = static_cast<unsigned char>(c);
      std::string name = "char_";
      name += kDigits[code >> 4];
      name += kDigits[code & 15];
      variants.push_back({name + "_at_" + std::to_string(position), WithCharacter(valid, position, c)});
    }
  }
  return variants;
}

template <typename Integer>
struct IntegerEdge {
  const char* name;  // "below_low", "low", "high" or "above_high"
  Integer value;
  bool inside;
};

// The two ends of [low, high], which a rule must accept, and the value just
// outside each end that the type can hold, which it must refuse. A bound
// that is off by one, or missing, fails one of them.
template <typename Integer>
std::vector<IntegerEdge<Integer>> RangeEdges(Integer low, Integer high) {
  std::vector<IntegerEdge<Integer>> edges;
  if (low > std::numeric_limits<Integer>::min()) edges.push_back({"below_low", static_cast<Integer>(low - 1), false});
  edges.push_back({"low", low, true});
  edges.push_back({"high", high, true});
  if (high < std::numeric_limits<Integer>::max()) {
    edges.push_back({"above_high", static_cast<Integer>(high + 1), false});
  }
  return edges;
}

}  // namespace zolmen::test_support
