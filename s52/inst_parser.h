#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class InstList;
class PresLib;

// The two instruction-text parsers. Both append the instructions they make to
// an owning list, in the order of the text, without emptying it first; a token
// that makes no instruction (unknown keyword, wrong argument count, a symbol,
// line style or pattern the library lacks, an unknown procedure) is skipped
// silently and parsing goes on. Names resolve against lib, which may be null
// (every lookup then misses).

// Parses the S-52 syntax, e.g. "TX(OBJNAM,1,2,3,'15110',0,0,CHBLK,26)".
void ParseS52Instructions(std::string_view text, const PresLib* lib, InstList& out);

// Parses the overlay layers' style syntax, e.g. "AC(CHYLW,64);LS(SOLD,1,CHGRF)":
// texts with every field explicit, an opacity instead of a transparency code,
// and the codes DP and SL.
void ParseStyleInstructions(std::string_view text, const PresLib* lib, InstList& out);

// Returns the characters from pos up to the next ';' (or the end) and moves pos
// past that ';' (or to the end). Empty, with pos unchanged, when pos is at or
// past the end.
std::string_view NextToken(std::string_view text, size_t& pos);

// Cuts text at every separator, trims "\t\n\v\f\r " off both ends of each piece
// and appends the pieces that are not empty to out. Returns how many it
// appended; 0 for an empty text or separator.
int SplitAndTrim(std::string_view text, std::string_view separator, std::vector<std::string>& out);

// Reads a decimal integer the way the instruction and symbol texts write it:
// leading blanks, an optional sign, then digits up to the first other
// character; 0 without digits. The value wraps modulo 2^32, so callers that
// keep the low 8 or 16 bits get the low bits of the written number.
int32_t ParseDecimalInt(std::string_view text);

// Returns the code (1..28) of a conditional procedure whose first six
// characters name one of the known procedures ("DEPCNT02" gives 4); 0 for none.
uint8_t ProcedureCode(std::string_view name);

}  // namespace Velmar
