/*
 * Pins the exact characters of shared texts, so that a lost space, a look-alike sign or a renamed
 * key fails here. Wide texts are compared as UTF-16 units, narrow ones as bytes or by what ToWide
 * makes of them, so the narrow checks also rest on that conversion.
 */
#include "core/string_constants.h"

#include <gtest/gtest.h>

#include "core/text_util.h"

namespace Velmar {
namespace {

TEST(StringConstantsTest, SpacesBelongToTheTexts) {
  EXPECT_EQ(Str::kResetDataConfirm.substr(0, 3), u"  \u5C06");
  EXPECT_EQ(Str::kDistanceLabel, u"\u8DDD\u79BB ");
  EXPECT_EQ(Str::kBearingLabel.back(), u' ');
  // Exactly one leading space: the second of the three units must already belong to the label.
  for (std::u16string_view text : {Str::kSpacedShipLength, Str::kSpacedShipBeam, Str::kSpacedDraught}) {
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0], u' ');
    EXPECT_NE(text[1], u' ');
  }
}

TEST(StringConstantsTest, WideCharactersAreTheFullWidthAndTraditionalForms) {
  EXPECT_NE(Str::kScaleRange.find(u'\uFF0C'), std::u16string_view::npos);
  EXPECT_EQ(Str::kScaleRange, u"\u8303\u56F4\u662F(0.0\uFF0C5.0]");
  EXPECT_NE(Str::kScreenSizeRange.find(u'\uFF5E'), std::u16string_view::npos);
  EXPECT_EQ(Str::kRotSource, u"ROT\u4F86\u6E90");
  EXPECT_EQ(Str::kAppInitFailed.back(), u'\uFF01');
}

TEST(StringConstantsTest, DegreeSignIsOneCharacter) {
  // The one character is U+00B0: two bytes in UTF-8 but a single UTF-16 unit, so a byte count sees
  // it twice.
  EXPECT_EQ(kDegreeSign, "\xC2\xB0");
  EXPECT_EQ(ToWide(kDegreeSign, kCodePageChinese), u"\u00B0");
  EXPECT_EQ(ToWide(kDegreeSign, kCodePageSystem), u"\u00B0");
}

TEST(StringConstantsTest, KeysAndNarrowTexts) {
  EXPECT_NE(Key::kOwnPastTrack, Key::kOtherPastTrack);
  EXPECT_EQ(Key::kOwnPastTrack, "Own.PastTrack");
  EXPECT_EQ(Key::kOtherVECPER, "Other.VECPER");
  EXPECT_EQ(kPanelSettingsVersion, "1.4");
  EXPECT_EQ(kDefaultWifiHost, "192.168.1.1");
  EXPECT_EQ(Prop::kModeless, "VELMAR_MODALESS");
  // Narrow messages are UTF-8 and read back as the same characters.
  EXPECT_EQ(ToWide(Msg::kRestartNeeded), u"\u9700\u8981\u91CD\u542FPelorin");
  EXPECT_EQ(ToWide(Msg::kSaveFailed), u"\u4FDD\u5B58\u5931\u8D25");
}

}  // namespace
}  // namespace Velmar
