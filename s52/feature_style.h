#pragma once

namespace Velmar {

class FeatureTable;
class InstList;
class PresLib;

// Replaces the contents of list by the presentation instructions of the
// table's STYLE blob, resolving names through lib (may be null). Returns false,
// with the list empty, when the table has no readable style or its bytes are
// not whole instruction records. The store in core hands over only the bytes,
// so it does not depend on the presentation code.
bool LoadStyle(FeatureTable& table, InstList& list, const PresLib* lib);

}  // namespace Velmar
