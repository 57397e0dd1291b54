#pragma once
// A small, strict reader for the XML of a package's footprint files (the
// manifest and the block map): elements and their attributes, nothing else.
// It refuses what those files never hold (document types, CDATA sections,
// undeclared entities, unbalanced or duplicate structure) rather than guess.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zolmen::appx_standin {

struct XmlElement {
  std::string name;                                             // qualified, as written
  std::vector<std::pair<std::string, std::string>> attributes;  // values with references resolved
  std::vector<std::unique_ptr<XmlElement>> children;

  // The value of the attribute `attribute`, or null.
  [[nodiscard]] const std::string* Attribute(const std::string& attribute) const noexcept;
};

// The root element of a UTF-8 document (an optional byte-order mark, an
// optional declaration, comments and processing instructions around one
// root element); null when the document is not well formed.
[[nodiscard]] std::unique_ptr<XmlElement> ParseXml(const std::uint8_t* data, std::size_t size);

}  // namespace zolmen::appx_standin
