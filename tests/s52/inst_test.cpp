/*
 * Checks the instruction classes and the list that holds them: creation by type code, comparison,
 * hashing, the binary form, ownership and drawing order. In memory an instruction refers to
 * library entries by index, but the binary form stores their names, so writing and reading both go
 * through a library, and stored bytes stay valid when entries are renumbered. Equality, hash and
 * stored bytes have to agree on which fields count, and several tests compare all three. A helper
 * builds one instruction of every kind for the tests that cover the whole set.
 */
#include "s52/inst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text_util.h"
#include "s52/byte_cursor.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

class InstTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testdata::LoadSamplePresLib(lib_)); }

  // Each hash starts from the same seed, so two results can be compared directly.
  uint32_t Hash(const InstBS& inst) const {
    uint32_t seed = 0;
    inst.HashInto(seed);
    return seed;
  }

  // Writes one record and reads it back.
  std::unique_ptr<InstBS> RoundTrip(const InstBS& inst, std::vector<uint8_t>* bytes = nullptr) {
    InstList list;
    // The list takes ownership of what is appended, so it gets a clone and the caller's object
    // stays untouched.
    list.Append(inst.Clone());
    std::vector<uint8_t> out;
    WriteInstList(list, out, &lib_);
    InstList back;
    EXPECT_TRUE(ReadInstList(back, out, &lib_));
    if (bytes != nullptr) *bytes = out;
    if (back.size() != 1) return nullptr;
    // The list frees its record on return, so the caller is handed a clone. A null result means
    // that the bytes did not read back as exactly one record.
    return back[0]->Clone();
  }

  PresLib lib_;
};

// One instruction of every kind with fields away from their defaults (the
// kinds without a binary body keep their defaults, which is all they store).
std::vector<std::unique_ptr<InstBS>> EveryKind(const PresLib& lib) {
  std::vector<std::unique_ptr<InstBS>> all;
  auto tx = std::make_unique<InstTX>();
  tx->text = "OBJNAM";
  tx->bodySize = 12;
  tx->hjust = 1;
  tx->vjust = 2;
  tx->space = 2;
  tx->fontStyle = 3;
  tx->wrap = 1;
  tx->xoffs = -4;
  tx->yoffs = 5;
  tx->halo = 1;
  tx->haloColour = LookupColourIndex(&lib, "CHWHT");
  tx->colour = LookupColourIndex(&lib, "CHBLK");
  tx->displayGroup = 26;
  auto te = std::make_unique<InstTE>();
  te->text = "'%s %s'";
  te->attributes = {"OBJNAM", "NOBJNM"};
  te->colour = LookupColourIndex(&lib, "CHMGD");
  auto sy = std::make_unique<InstSY>();
  sy->symbol = LookupSymbolIndex(&lib, "LIGHTS11");
  auto sya = std::make_unique<InstSYA>();
  sya->symbol = LookupSymbolIndex(&lib, "BOYLAT13");
  sya->attribute = "ORIENT";
  auto syd = std::make_unique<InstSYD>();
  syd->symbol = LookupSymbolIndex(&lib, "TOPMAR02");
  syd->rotation = 135.5f;
  auto ls = std::make_unique<InstLS>();
  ls->pstyle = 1;
  ls->width = 2;
  ls->colour = LookupColourIndex(&lib, "CHGRD");
  auto lc = std::make_unique<InstLC>();
  lc->lineStyle = LookupLineStyleIndex(&lib, "NAVARE51");
  auto ac = std::make_unique<InstAC>();
  ac->colour = LookupColourIndex(&lib, "CHYLW");
  ac->alpha = 64;
  auto ap = std::make_unique<InstAP>();
  ap->pattern = LookupPatternIndex(&lib, "DIAMOND1");
  auto cs = std::make_unique<InstCS>();
  cs->procedure = 28;
  auto dp = std::make_unique<InstDP>();
  dp->text = "VALSOU";
  auto sl = std::make_unique<InstSL>();
  sl->colour = LookupColourIndex(&lib, "DNGHL");
  sl->width = 3;
  sl->cap = 2;
  sl->join = 2;
  // Tests rely on this order: the renumbering check takes record 0 as the TX and record 3 as the
  // SYA.
  all.push_back(std::move(tx));
  all.push_back(std::move(te));
  all.push_back(std::move(sy));
  all.push_back(std::move(sya));
  all.push_back(std::move(syd));
  all.push_back(std::make_unique<InstSYS>());
  all.push_back(std::make_unique<InstDIR>());
  all.push_back(std::make_unique<InstSEC>());
  all.push_back(std::move(ls));
  all.push_back(std::move(lc));
  all.push_back(std::move(ac));
  all.push_back(std::move(ap));
  all.push_back(std::move(cs));
  all.push_back(std::move(dp));
  all.push_back(std::move(sl));
  return all;
}

TEST_F(InstTest, CreateGivesEachCodeItsClassAndDefaults) {
  // Codes 1 to 15 are the complete set; others give null, which a reader takes as the end of what
  // it can parse.
  for (uint32_t code = 1; code <= 15; ++code) {
    auto inst = InstBS::Create(code);
    ASSERT_NE(inst, nullptr) << code;
    EXPECT_EQ(inst->type, code);
  }
  for (uint32_t code : {0u, 16u, 255u}) EXPECT_EQ(InstBS::Create(code), nullptr) << code;
  EXPECT_EQ(InstBS::Create(256 + 3)->type, InstBS::kSY);  // only the low 8 bits count

  auto tx = InstBS::Create(InstBS::kTX);
  const auto& t = static_cast<const InstTX&>(*tx);
  EXPECT_EQ(t.bodySize, 10);
  EXPECT_EQ(t.hjust, 3);
  EXPECT_EQ(t.vjust, 3);
  EXPECT_EQ(t.space, 1);
  const auto ac = InstBS::Create(InstBS::kAC);
  EXPECT_EQ(static_cast<const InstAC&>(*ac).alpha, 255);
  const auto ls = InstBS::Create(InstBS::kLS);
  EXPECT_EQ(static_cast<const InstLS&>(*ls).width, 1);
  const auto slp = InstBS::Create(InstBS::kSL);
  const auto& sl = static_cast<const InstSL&>(*slp);
  EXPECT_EQ(sl.width, 1);
  EXPECT_EQ(sl.cap, 1);
  EXPECT_EQ(sl.join, 0);
}

TEST_F(InstTest, EveryKindRoundTripsThroughTheBinaryForm) {
  // This covers the kinds together, so a record that reads too few or too many bytes also spoils
  // those behind it.
  const auto all = EveryKind(lib_);
  InstList list;
  for (const auto& inst : all) list.Append(inst->Clone());
  std::vector<uint8_t> bytes;
  WriteInstList(list, bytes, &lib_);

  InstList back;
  ASSERT_TRUE(ReadInstList(back, bytes, &lib_));
  ASSERT_EQ(back.size(), all.size());
  EXPECT_TRUE(InstListEqual(list, back));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(back[i]->Equals(all[i].get())) << int(all[i]->type);
    // Equal instructions must hash alike, or lookups keyed by the hash would miss them.
    EXPECT_EQ(Hash(*back[i]), Hash(*all[i])) << int(all[i]->type);
    // A clone is equal and independent of its original.
    auto copy = all[i]->Clone();
    EXPECT_TRUE(copy->Equals(all[i].get()));
    EXPECT_EQ(Hash(*copy), Hash(*all[i]));
  }
  // Every kind differs from every other kind.
  for (size_t i = 0; i < all.size(); ++i) {
    // Only the diagonal may be equal, so the type takes part in the comparison even for kinds that
    // store no fields.
    for (size_t j = 0; j < all.size(); ++j) EXPECT_EQ(all[i]->Equals(all[j].get()), i == j) << i << " " << j;
    EXPECT_FALSE(all[i]->Equals(nullptr));
  }
  // Read against another library's numbering, the names still resolve.
  json doc = json::parse(testdata::SamplePresLibJson());
  // Swapping entries changes the indices of symbols and colours used by the records while their
  // names stay the same.
  std::swap(doc["symbols"][0], doc["symbols"][4]);
  std::swap(doc["colors"]["names"][1], doc["colors"]["names"][6]);
  PresLib other;
  std::string error;
  ASSERT_TRUE(PresLibFromJson(doc, other, error)) << error;
  InstList renumbered;
  ASSERT_TRUE(ReadInstList(renumbered, bytes, &other));
  std::vector<uint8_t> rewritten;
  WriteInstList(renumbered, rewritten, &other);
  // Indices differ between the two libraries, so the check compares the rewritten bytes, which
  // hold names, and not the lists.
  EXPECT_EQ(rewritten, bytes);
  EXPECT_EQ(static_cast<const InstTX*>(renumbered[0])->colour, other.colors.IndexOf("CHBLK"));
  EXPECT_EQ(static_cast<const InstSYA*>(renumbered[3])->symbol, other.symbols.Find("BOYLAT13"));
}

TEST_F(InstTest, TextHaloColourIsStoredComparedAndHashedOnlyWithHalo) {
  InstTX a;
  a.text = "X";
  a.colour = LookupColourIndex(&lib_, "CHBLK");
  InstTX b = a;
  // The halo is off, so this colour has no effect and must not make equal texts differ.
  b.haloColour = 5;
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(Hash(a), Hash(b));

  std::vector<uint8_t> plain, haloed;
  RoundTrip(b, &plain);
  // type, "X", bodySize, eight bytes, colour name "CHBLK", display group.
  EXPECT_EQ(plain.size(), 1u + 3 + 2 + 8 + 7 + 4);
  b.halo = 1;
  b.haloColour = LookupColourIndex(&lib_, "CHWHT");
  EXPECT_FALSE(a.Equals(&b));
  auto back = RoundTrip(b, &haloed);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Equals(&b));
  // The halo colour adds a 2-byte length and five letters, 7 bytes in all.
  ASSERT_EQ(haloed.size(), plain.size() + 7);
  // The halo colour name comes first, then the text colour.
  const size_t names = 1 + 3 + 2 + 8;
  // The name fields start at offset 14. CHWHT has its length at 14 and its letters at 16 to 20;
  // CHBLK follows with its length at 21 and its letters at 23 to 27.
  EXPECT_EQ(std::string(haloed.begin() + names + 2, haloed.begin() + names + 7), "CHWHT");
  EXPECT_EQ(std::string(haloed.begin() + names + 9, haloed.begin() + names + 14), "CHBLK");

  InstTX c = b;
  c.haloColour = LookupColourIndex(&lib_, "CHRED");
  EXPECT_FALSE(b.Equals(&c));
  EXPECT_NE(Hash(b), Hash(c));
}

TEST_F(InstTest, FloatFieldsCompareAsNumbers) {
  InstSYD pos, neg;
  pos.rotation = 0.0f;
  neg.rotation = -0.0f;
  // The two zeros differ in their sign bit but compare equal, so the hash has to treat them as one
  // value.
  EXPECT_TRUE(pos.Equals(&neg));
  EXPECT_EQ(Hash(pos), Hash(neg));
  InstSEC nan;
  nan.sector1 = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal to itself, so an instruction holding one never equals anything, not even the
  // same object.
  EXPECT_FALSE(nan.Equals(&nan));

  // The float step mixes the value's four little-endian bytes exactly like
  // a string of those bytes; a zero mixes four zero bytes.
  uint32_t viaFloat = 7, viaString = 7;
  HashCombineFloat(viaFloat, 1.0f);
  // The length is given because the bytes begin with zeros, at which a plain C string would end.
  // They are 1.0f, 0x3F800000, from the low byte up.
  HashCombineString(viaString, std::string("\x00\x00\x80\x3f", 4));
  EXPECT_EQ(viaFloat, viaString);
  uint32_t negZero = 0, zeros = 0;
  HashCombineFloat(negZero, -0.0f);
  HashCombineString(zeros, std::string(4, '\0'));
  EXPECT_EQ(negZero, zeros);
}

TEST_F(InstTest, MissingNamesBecomeMinusOneAndWriteEmptyNames) {
  InstLC lc;
  // 0xFFFF is the 16-bit form of -1 and stands for no entry. It is written as an empty name, two
  // zero length bytes, and reads back as 0xFFFF.
  lc.lineStyle = 0xFFFF;
  std::vector<uint8_t> bytes;
  auto back = RoundTrip(lc, &bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{InstBS::kLC, 0, 0}));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<const InstLC&>(*back).lineStyle, 0xFFFF);

  // Indices beyond the collections and names the library lacks.
  InstAC ac;
  // An index outside the table is written as an empty name too, so the record keeps its shape and
  // the alpha byte still follows.
  ac.colour = 99;
  RoundTrip(ac, &bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{InstBS::kAC, 0, 0, 255}));
  InstSY sy;
  sy.symbol = 5;  // one past the last symbol
  RoundTrip(sy, &bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{InstBS::kSY, 0, 0}));

  // The record is the type code, a little-endian length of 5, the name, then width, cap and join.
  // An unknown name costs only the colour; the fields after it must still be read.
  const std::vector<uint8_t> unknown = {InstBS::kSL, 5, 0, 'N', 'O', 'P', 'E', '!', 2, 1, 1};
  InstList list;
  ASSERT_TRUE(ReadInstList(list, unknown, &lib_));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(static_cast<const InstSL*>(list[0])->colour, -1);
  EXPECT_EQ(static_cast<const InstSL*>(list[0])->width, 2);
  // Reading without a library still steps over the name and gives the same result.
  ASSERT_TRUE(ReadInstList(list, unknown, nullptr));
  EXPECT_EQ(static_cast<const InstSL*>(list[0])->colour, -1);
  EXPECT_EQ(LookupSymbolIndex(&lib_, ""), 0xFFFF);
  EXPECT_EQ(LookupColourIndex(nullptr, "CHBLK"), -1);
}

TEST_F(InstTest, ReadInstListStopsAtUnknownCodesAndTruncatedRecords) {
  InstList list;
  list.Append(std::make_unique<InstCS>());
  // Reading replaces the list's contents, so the CS goes, and no input at all counts as success.
  ASSERT_TRUE(ReadInstList(list, {}, &lib_));
  EXPECT_TRUE(list.empty());

  // SYS, DIR and SEC are one byte each; the next record follows directly.
  const std::vector<uint8_t> bodiless = {InstBS::kSYS, InstBS::kDIR, InstBS::kSEC, InstBS::kCS, 4};
  ASSERT_TRUE(ReadInstList(list, bodiless, &lib_));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2]->type, InstBS::kSEC);
  EXPECT_EQ(static_cast<const InstCS*>(list[3])->procedure, 4);

  // After the first CS comes code 0, which is no instruction. Reading stops there, keeps the CS
  // already read and never reaches the valid record behind it.
  const std::vector<uint8_t> stops = {InstBS::kCS, 4, 0, InstBS::kCS, 5};
  EXPECT_FALSE(ReadInstList(list, stops, &lib_));
  ASSERT_EQ(list.size(), 1u);

  // Every prefix of a full list keeps the whole records before the cut.
  std::vector<uint8_t> bytes;
  InstList all;
  for (auto& inst : EveryKind(lib_)) all.Append(std::move(inst));
  WriteInstList(all, bytes, &lib_);
  // Collects the offset at which each record ends, by writing each one alone and adding up the
  // sizes.
  std::vector<size_t> ends;
  for (size_t i = 0; i < all.size(); ++i) {
    InstList one;
    // Shared entries are not owned, so this short-lived list leaves the instructions in all alive.
    one.AppendShared(all[i]);
    std::vector<uint8_t> rec;
    WriteInstList(one, rec, &lib_);
    ends.push_back((ends.empty() ? 0 : ends.back()) + rec.size());
  }
  for (size_t n = 0; n <= bytes.size(); ++n) {
    // A cut is clean only at the start or exactly at the end of a record.
    const bool whole = n == 0 || std::find(ends.begin(), ends.end(), n) != ends.end();
    EXPECT_EQ(ReadInstList(list, std::span(bytes.data(), n), &lib_), whole) << n;
    // Counts the records that end at or before n. The TX comes first and takes 1 + 8 + 2 + 8 + 7 +
    // 7 + 4 = 37 bytes, so n = 36 gives 0 and n = 37 gives 1.
    const size_t complete = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), n) - ends.begin());
    ASSERT_EQ(list.size(), complete) << n;
    for (size_t i = 0; i < complete; ++i) EXPECT_TRUE(list[i]->Equals(all[i]));
  }
}

TEST_F(InstTest, CopiesShareAndNeverFreeTheOriginals) {
  InstList owner = MakeInstList(std::make_unique<InstCS>());
  owner.Append(std::make_unique<InstAC>());
  // The copy holds the same pointers without owning them, so the owner must outlive any use of the
  // copy.
  InstList copy = CopyInstList(owner);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0], owner[0]);
  EXPECT_FALSE(copy.Owns(0));
  copy.Append(std::make_unique<InstLS>());  // the copy owns only this one
  EXPECT_TRUE(InstListEqual(owner, owner));
  EXPECT_FALSE(InstListEqual(owner, copy));
  // Freeing deletes the LS that the copy owns and merely forgets the two shared entries.
  FreeInstList(copy);
  EXPECT_TRUE(copy.empty());
  ASSERT_EQ(owner.size(), 2u);
  EXPECT_EQ(owner[1]->type, InstBS::kAC);  // still alive
  // Moving hands over the entries together with their ownership and leaves the source empty.
  InstList moved = std::move(owner);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(owner.empty());

  EXPECT_TRUE(StringListEqual({"A", "B"}, {"A", "B"}));
  EXPECT_FALSE(StringListEqual({"A", "B"}, {"A"}));
  EXPECT_FALSE(StringListEqual({"A", "B"}, {"A", "b"}));
}

TEST_F(InstTest, DisplayOrderPutsFillsLinesSymbolsTextsProcedures) {
  InstList list;
  // The kinds are added out of order, with at least one from each drawing group.
  for (uint8_t code : {InstBS::kCS, InstBS::kTE, InstBS::kDP, InstBS::kSL, InstBS::kAP, InstBS::kTX, InstBS::kSYD,
                       InstBS::kLC, InstBS::kAC, InstBS::kSEC}) {
    list.Append(InstBS::Create(code));
  }
  list.SortForDisplay();
  std::vector<int> ranks;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t t = list[i]->type;
    ranks.push_back(t == InstBS::kAC || t == InstBS::kAP                       ? 1
                    : t == InstBS::kLS || t == InstBS::kLC || t == InstBS::kSL ? 2
                    : t == InstBS::kTX || t == InstBS::kTE                     ? 4
                    : t == InstBS::kCS                                         ? 5
                                                                               : 3);
  }
  EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
  EXPECT_EQ(list.size(), 10u);
  InstCS cs;
  InstAC ac;
  EXPECT_TRUE(InstDisplayOrderLess(&ac, &cs));
  EXPECT_FALSE(InstDisplayOrderLess(&cs, &ac));
  // Sorting needs a strict order, so an instruction must not come before itself.
  EXPECT_FALSE(InstDisplayOrderLess(&ac, &ac));
}

TEST(BearingToSymbolRotationTest, TurnsBearingsIntoCounterClockwiseDegrees) {
  struct Case {
    double bearing;
    uint16_t rotation;
  } cases[] = {{0, 0},    {0.4, 0},     {359.6, 0}, {360, 0}, {90, 270},  {-90, 90},
               {270, 90}, {720.5, 359}, {-0.5, 0},  {1, 359}, {180, 180}, {-359.4, 359}};
  for (const auto& c : cases) EXPECT_EQ(BearingToSymbolRotation(c.bearing), c.rotation) << c.bearing;
  // Values that are not finite have no direction and give 0.
  EXPECT_EQ(BearingToSymbolRotation(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(BearingToSymbolRotation(std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
}  // namespace Velmar
