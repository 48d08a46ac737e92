#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "s52/inst.h"

namespace Velmar {

// The light procedures of the conditional symbology: the flare, sector or
// direction of a light with its texts, and the light description a pilot
// reads off the chart. They read the current feature (g_cellRecords) and the
// environment of cs_context.h.
// REQUIRES: the render thread, between the reading of a feature and the next.

// Appends the light's instructions to the point's list; nothing without the
// dictionary.
void CsLights(InstList& list);

// Replaces text with the light description of the current feature (for
// example "Fl(3)W 10s12m15M"); empty without the dictionary. Numbers are
// written with a decimal point whatever the locale.
void CsLitdsn(std::string& text);

// A light text (group 23, body size 10, left-justified, spacing off) in
// colour, with secondColour as its halo when that is given and resolves.
// Null when colour does not resolve.
std::unique_ptr<InstTX> MakeLightText(std::string_view text, uint8_t verticalJustification, int8_t xOffset,
                                      int8_t yOffset, std::string_view colour, std::string_view secondColour);

// A formatted light text (group 23, offsets 3 and 1, spacing on) of the
// attributes; null when colour does not resolve.
std::unique_ptr<InstTE> MakeLightFormattedText(std::string_view format, const std::vector<std::string>& attributes,
                                               std::string_view colour, std::string_view secondColour);

// printf-style formatting into a buffer of 256 characters (cut to fit,
// always terminated), with a decimal point whatever the locale. Returns the
// number of characters written.
int FormatToBuffer256(char (&buffer)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Velmar
