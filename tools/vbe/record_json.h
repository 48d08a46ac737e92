#pragma once

#include <string>

#include "cloud/vbe_slice.h"

namespace VbeTool {

// Decodes a stored cloud record of the named kind (UserBasic, SpaceBasic,
// DataAll, SubSpace, Session) and writes it as JSON under the records' field
// names, bytes as hexadecimal. Returns false with a reason in `error` for an
// unknown kind or a value that is not such a record.
bool RecordToJson(const std::string& kind, const Velmar::VBE::Slice& value, std::string& json, std::string& error);

// Returns the kinds RecordToJson knows, separated by '|'.
const char* RecordKinds();
bool IsRecordKind(const std::string& kind);

}  // namespace VbeTool
