/*
 * Turns a text or length source into its current value. ResolveText takes the stored string or
 * calls the function, then looks a text with a single leading "@" up in one process-wide table
 * that SetLocalizedText fills. Nothing is cached, so a later change shows at the next resolve.
 */
#include "ui/text_source.h"

#include <map>

#include "ui/root.h"

namespace Velmar {
namespace {

using LocalizedTable = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

LocalizedTable& Table() {
  static LocalizedTable table;
  return table;
}

std::string TakeText(const uiTextSource& source) {
  if (const auto* s = std::get_if<std::string>(&source)) return *s;
  if (const auto* fn = std::get_if<std::function<std::string()>>(&source)) return *fn ? (*fn)() : std::string();
  return std::string();
}

}  // namespace

std::string ResolveText(const uiTextSource& source, const uiRoot* root) {
  std::string text = TakeText(source);
  if (text.empty() || text[0] != '@' || (text.size() > 1 && text[1] == '@')) return text;
  if (!root) return std::string();
  const auto entry = Table().find(std::string_view(text).substr(1));
  if (entry == Table().end() || entry->second.empty()) return std::string();
  const auto lang = entry->second.find(root->language);
  // The inner map is ordered, so the fallback is the lowest language code: with "de" and "en"
  // stored, a root set to "fr" gets the "de" text.
  return lang != entry->second.end() ? lang->second : entry->second.begin()->second;
}

void SetLocalizedText(std::string_view key, std::string_view language, std::string_view text) {
  Table()[std::string(key)][std::string(language)] = std::string(text);
}

float EvaluateLength(const uiDynLength& length, float rootScale) {
  if (const auto* l = std::get_if<uiLength>(&length)) return l->Pixels(rootScale);
  if (const auto* fn = std::get_if<std::function<float()>>(&length)) return *fn ? (*fn)() : 0.0f;
  return 0.0f;
}

}  // namespace Velmar
