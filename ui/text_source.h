#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "ui/anchor.h"

namespace Velmar {

class uiRoot;

// A text given as a UTF-8 string or by a function returning one.
using uiTextSource = std::variant<std::monostate, std::string, std::function<std::string()>>;

// A length given as a record or by a function returning pixels.
using uiDynLength = std::variant<std::monostate, uiLength, std::function<float()>>;

// Returns the text of the source. A text "@key" is looked up in the localised
// text table in the root's language (else the key's first language); without
// a root, or for an unknown key, it is empty. "@@..." and other texts come
// back unchanged.
std::string ResolveText(const uiTextSource& source, const uiRoot* root);

// Enters one localised text: key (without the "@"), language code, text.
void SetLocalizedText(std::string_view key, std::string_view language, std::string_view text);

// Returns the length in pixels: units divided by the root scale, a function's
// result, 0 for an empty length or function.
float EvaluateLength(const uiDynLength& length, float rootScale);

}  // namespace Velmar
