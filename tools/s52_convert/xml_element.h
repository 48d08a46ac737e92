#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velmar {

// One element of a parsed XML document: its name, attributes in document
// order, child elements and the text directly inside it (character data of all
// its text runs, entities decoded). The converter reads the presentation
// library's XML source with it; it knows elements, attributes, text, comments,
// the XML declaration and CDATA, and nothing of namespaces or DTDs.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text;

  // Returns the value of an attribute, or null when absent.
  const std::string* Attribute(std::string_view key) const;
  // Returns the first child of that name, or null.
  const XmlElement* Child(std::string_view childName) const;
  // Returns every child of that name in document order.
  std::vector<const XmlElement*> Children(std::string_view childName) const;
  // Returns the text of the first child of that name with blanks trimmed at
  // both ends; empty when there is no such child.
  std::string ChildText(std::string_view childName) const;
};

// Parses a whole document into its root element. False with a message that
// names the line on malformed input (unbalanced tags, bad attributes, unknown
// entities, text after the root, nesting deeper than 256 levels); root is then
// left empty.
bool ParseXml(std::string_view text, XmlElement& root, std::string& error);

}  // namespace Velmar
