#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

class InstBS;
class InstList;
class PresLib;

// Writes instructions in the S-52 instruction-text form, names resolved
// through lib ("SY(LIGHTS11);TX(OBJNAM,3,2,2,'15110',2,0,CHBLK,23)"); the
// program's own instructions in the same style: SYS(name,...),
// SYD(name,angle), SYA(name,attribute), DIR(range,orientation),
// SEC(range,limit1,limit2,radius,colour), DP(attribute),
// SL(colour,width,cap,join). An index the library lacks is written "#index".
std::string InstructionText(const InstBS& inst, const PresLib* lib);
std::string InstructionListText(const InstList& list, const PresLib* lib);

// The six-letter name of a procedure code (1..28); "#code" for others.
std::string ProcedureName(uint8_t code);

}  // namespace Velmar
