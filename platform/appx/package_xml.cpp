/*
 * Parses a UTF-8 XML document into a tree of XmlElement by recursive descent over a string_view,
 * with one cursor (at_) that every helper advances. Document() handles the prolog and the one
 * root, Element() reads a tag, its attributes and its content, and recurses for each child. Any
 * malformed construct makes the current level return null, and each caller passes that null
 * straight up, so the whole parse fails. Text content is stepped over and never stored. Only
 * element names, attribute values and child elements are kept.
 */
#include "package_xml.h"

#include <string_view>

namespace zolmen::appx_standin {
namespace {

// Element() rejects a depth above this, and the root is depth 0, so at most 65 levels of nesting
// are accepted; this bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
  // Any byte of 0x80 or above counts as a name character, so a multi-byte UTF-8 name is accepted
  // without checking its encoding.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The caller must pass a scalar value of at most 0x10FFFF that is not a surrogate; Reference()
// checks both. Example: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::unique_ptr<XmlElement> Document() {
    // A UTF-8 byte-order mark is skipped only at the very start.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    std::unique_ptr<XmlElement> root;
    while (true) {
      SkipSpace();
      // An input that holds only white space, comments and declarations ends here with no root, so
      // ParseXml returns null.
      if (at_ == text_.size()) break;
      if (Starts("<?")) {
        if (!SkipPast("?>")) return nullptr;
      } else if (Starts("<!--")) {
        if (!SkipComment()) return nullptr;
      } else if (Starts("<") && !root) {
        root = Element(0);
        if (!root) return nullptr;
      } else {
        return nullptr;  // text, a second root, a document type or CDATA
      }
    }
    return root;
  }

 private:
  bool Starts(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }

  void SkipSpace() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  }

  bool SkipPast(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  bool SkipComment() {
    at_ += 4;
    const std::size_t found = text_.find("--", at_);
    // XML forbids "--" inside a comment, so the first "--" found must be the start of "-->".
    if (found == std::string_view::npos || text_.substr(found, 3) != "-->") return false;
    at_ = found + 3;
    return true;
  }

  bool Name(std::string& name) {
    if (at_ >= text_.size() || !IsNameStart(text_[at_])) return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    name.assign(text_.substr(start, at_ - start));
    return true;
  }

  // Resolves the five predefined entities and character references.
  bool Reference(std::string& out) {
    // at_ points at the '&'. A reference longer than 12 characters from '&' to ';' is refused,
    // which keeps a stray '&' from scanning far ahead.
    const std::size_t end = text_.find(';', at_);
    if (end == std::string_view::npos || end - at_ > 12) return false;
    const std::string_view ref = text_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    if (ref == "lt")
      out.push_back('<');
    else if (ref == "gt")
      out.push_back('>');
    else if (ref == "amp")
      out.push_back('&');
    else if (ref == "quot")
      out.push_back('"');
    else if (ref == "apos")
      out.push_back('\'');
    else if (ref.size() > 1 && ref[0] == '#') {
      // Example: "&#x41;" gives ref "#x41", hex digits "41", code 4*16+1 = 0x41, appended as the
      // single byte 'A'.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      std::uint32_t code = 0;
      for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
          digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
          digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
          digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
          return false;
        code = code * (hex ? 16 : 10) + digit;
        // Checking after every digit keeps code at most 0x10FFFF*16+15 before the test, so the
        // uint32 never overflows.
        if (code > 0x10FFFF) return false;
      }
      // NUL and UTF-16 surrogate values are not characters and are refused.
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
      AppendUtf8(out, code);
    } else {
      return false;
    }
    return true;
  }

  bool AttributeValue(std::string& value) {
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
    const char quote = text_[at_++];
    while (at_ < text_.size() && text_[at_] != quote) {
      const char c = text_[at_];
      if (c == '<') return false;
      if (c == '&') {
        if (!Reference(value)) return false;
      } else {
        value.push_back(c);
        ++at_;
      }
    }
    // The input ended before the closing quote.
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }

  std::unique_ptr<XmlElement> Element(int depth) {
    if (depth > kMaxDepth) return nullptr;
    ++at_;  // '<'
    auto element = std::make_unique<XmlElement>();
    if (!Name(element->name)) return nullptr;
    while (true) {
      const std::size_t before = at_;
      SkipSpace();
      if (at_ >= text_.size()) return nullptr;
      if (Starts("/>")) {
        at_ += 2;
        return element;
      }
      if (text_[at_] == '>') {
        ++at_;
        break;
      }
      // If SkipSpace moved nothing and the tag is not closing, an attribute would follow the name
      // or the previous value directly, as in <a x="1"y="2">.
      if (at_ == before) return nullptr;  // attributes are separated by white space
      std::string name;
      std::string value;
      if (!Name(name)) return nullptr;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '=') return nullptr;
      ++at_;
      SkipSpace();
      if (!AttributeValue(value)) return nullptr;
      // A duplicate attribute makes the whole document fail instead of one value winning.
      if (element->Attribute(name) != nullptr) return nullptr;
      element->attributes.emplace_back(std::move(name), std::move(value));
    }
    // Content: child elements, comments and text (which is not kept).
    while (true) {
      if (at_ >= text_.size()) return nullptr;
      // The end tag must repeat the start tag's name exactly; a mismatch fails the parse.
      if (Starts("</")) {
        at_ += 2;
        std::string name;
        if (!Name(name) || name != element->name) return nullptr;
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != '>') return nullptr;
        ++at_;
        return element;
      }
      if (Starts("<!--")) {
        if (!SkipComment()) return nullptr;
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return nullptr;
      } else if (Starts("<!")) {
        // A DOCTYPE, a CDATA section or any other "<!" markup in content is refused.
        return nullptr;
      } else if (text_[at_] == '<') {
        auto child = Element(depth + 1);
        if (!child) return nullptr;
        element->children.push_back(std::move(child));
      } else if (text_[at_] == '&') {
        std::string ignored;
        if (!Reference(ignored)) return nullptr;
      } else {
        ++at_;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Linear search in document order; Element() keeps names unique, so at most one match exists.
const std::string* XmlElement::Attribute(const std::string& attribute) const noexcept {
  for (const auto& [name, value] : attributes) {
    if (name == attribute) return &value;
  }
  return nullptr;
}

// The bytes are viewed, not copied, so data must stay valid until this returns.
std::unique_ptr<XmlElement> ParseXml(const std::uint8_t* data, std::size_t size) {
  Parser parser(std::string_view(reinterpret_cast<const char*>(data), size));
  return parser.Document();
}

}  // namespace zolmen::appx_standin
