#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {

class PresLib;

// Converts the presentation library and the object dictionary between the
// JSON form they are authored in and the binary files the program loads
// ("velmar.pslb", "velmar.dict"). The JSON forms are described by
// "pslb_pack --help" (tools/pslb_pack). Colours pass unadjusted both ways.

// Fills lib from a library JSON document and resolves its symbol calls. False,
// with a message naming the offending key or item, on any invalid content;
// lib is then left empty.
bool PresLibFromJson(const nlohmann::json& doc, PresLib& lib, std::string& error);
// Returns the JSON document of lib.
nlohmann::json PresLibToJson(const PresLib& lib);
// Appends the binary library file of lib to out.
void WritePresLib(const PresLib& lib, std::vector<uint8_t>& out);

// JSON text to binary library, and back. False with a message on failure.
bool PackPresLib(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error);
bool UnpackPresLib(std::span<const uint8_t> bytes, std::string& jsonText, std::string& error);

// PackPresLib that also refuses what the program would draw nothing for: a pen
// or brush colour that is not among the colour names, and a symbol call that
// stays unresolved (no such point symbol, or a call back into itself). The
// message names the collection, item and stroke. Libraries made to test how
// the program bears such faults are packed with PackPresLib.
bool PackPresLibChecked(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error);

// JSON text to binary dictionary, and back. False with a message on failure.
bool PackDictionary(std::string_view jsonText, std::vector<uint8_t>& out, std::string& error);
bool UnpackDictionary(std::span<const uint8_t> bytes, std::string& jsonText, std::string& error);

}  // namespace Velmar
