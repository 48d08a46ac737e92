/*
 * Keeps the installed table of portrayal procedures and answers the visibility tests from whatever
 * table is installed at the time of the call.
 */
#include "chart/cs_table.h"

#include <utility>

namespace Velmar {

namespace {

ConditionalProcedures& Table() {
  // Built on first use, so a caller running during static initialization still finds a
  // constructed, empty table.
  static ConditionalProcedures table;
  return table;
}

}  // namespace

void SetConditionalProcedures(ConditionalProcedures procedures) { Table() = std::move(procedures); }

const ConditionalProcedures& CurrentConditionalProcedures() { return Table(); }

bool LookupVisible(const ObjectGroup& group, const LookupEntry& lookup) {
  const auto& test = Table().isLookupVisible;
  return !test || test(group, lookup);
}

bool ViewingGroupVisible(uint8_t category, int32_t scamin, int32_t viewingGroup) {
  const auto& test = Table().isViewingGroupVisible;
  return !test || test(category, scamin, viewingGroup);
}

}  // namespace Velmar
