/*
 * Checks how notices and chart corrections get from a list file in the workspace into their
 * stores, along with the anchor and label decoding they rely on. Rows are written to a real list
 * file, its bytes are served as a fake download, and the store is loaded once the workspace has
 * settled. The loading tests hold a store's mutex while they look at its contents, and take it
 * only after the last load call.
 */
#include "nav/notice_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/sql_statement.h"
#include "nav/correction_store.h"
#include "nav/list_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workspace_fixture.h"

namespace Velmar {
namespace {

using storage_test::FakeFile;
using storage_test::Hash64;

// One row of a list file. An optional left empty is not written at all, so its column stays NULL,
// which the stores must tell from a text or blob that is present.
struct Row {
  int32_t order = 0;
  int prim = 1;
  std::string name;
  std::vector<IntPoint> points;
  std::optional<std::string> json;
  std::optional<std::vector<uint8_t>> reserved2;
};

// Returns the bytes of a list file holding the rows, written with the list-file writer.
std::string ListFileBytes(const std::vector<Row>& rows) {
  testdata::TempFolder folder("list-bytes");
  const std::string path = folder.File("x.lst");
  {
    // The inner scope destroys the list before the file is read back, so the bytes are those of a
    // finished file.
    ListFile list;
    // The checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
    // function that returns void.
    EXPECT_TRUE(list.Create(path));
    EXPECT_TRUE(list.Exec("begin"));
    FeatureTable& table = *list.table();
    for (const Row& r : rows) {
      std::vector<uint8_t> geom;
      for (const IntPoint& p : r.points) AppendListPoint(geom, p);
      int32_t at = -1;
      EXPECT_TRUE(table.BeginInsert());
      // The column is looked up by name and set only if it was found; the same index variable
      // serves each column in turn.
      EXPECT_TRUE(table.FieldIndex("OrderNumber", at) && table.SetInt(at, r.order));
      EXPECT_TRUE(table.FieldIndex("PRIM", at) && table.SetInt(at, r.prim));
      EXPECT_TRUE(table.FieldIndex("Name", at) && table.SetText(at, r.name));
      EXPECT_TRUE(table.FieldIndex("GEOM", at) && table.SetBlob(at, geom));
      // The time follows from the order number, so a row can be recognised by it: order 1 gives
      // 1700000001.
      EXPECT_TRUE(table.SetInt64ByName("Last", 1700000000 + r.order));
      if (r.json) {
        EXPECT_TRUE(table.FieldIndex("Json", at) && table.SetText(at, *r.json));
      }
      if (r.reserved2) {
        EXPECT_TRUE(table.FieldIndex("Reserved2", at) && table.SetBlob(at, *r.reserved2));
      }
      EXPECT_GT(table.Commit(), 0);
    }
    EXPECT_TRUE(list.Exec("commit"));
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a label blob: a two-byte length, the text, then at most the first further bytes of a
// ten-byte tail. Passing 9 therefore gives a blob exactly one byte short. The length is written
// into a single byte, so texts must stay below 256 bytes.
std::vector<uint8_t> LabelBlob(const std::string& text, size_t further, uint8_t bold = 1) {
  std::vector<uint8_t> blob = {static_cast<uint8_t>(text.size()), 0};
  blob.insert(blob.end(), text.begin(), text.end());
  const float size = 14.5f;
  uint8_t bytes[4];
  std::memcpy(bytes, &size, 4);
  // The tail holds the float size, then bold, italic, horizontal, vertical, dx and dy, one byte
  // each. The offsets are signed: 0xFE reads back as -2.
  const uint8_t tail[] = {bytes[0], bytes[1], bytes[2], bytes[3], bold, 1, 1, 3, 0xFE, 2};
  blob.insert(blob.end(), tail, tail + std::min<size_t>(further, sizeof tail));
  return blob;
}

TEST(NoticeAnchorTest, LinesAreasAndPoints) {
  // Points are whole hundredths and anchors are in units, so 1234 becomes 12.34. The first line is
  // 2000 long and its middle, 1000 along, is the corner at (10, 0). The centre of 0 and 1001 is
  // cut to 500, giving 5.0 and not 5.005. In the far east case the two x values add up to
  // 4007500834, more than an int32_t holds.
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<IntPoint> points;
    PointD anchor;
  } cases[] = {
      {"line: middle of its length", 2, {{0, 0}, {1000, 0}, {1000, 1000}}, {10.0, 0.0}},
      {"one point", 1, {{1234, -567}}, {12.34, -5.67}},
      {"one-point line", 2, {{1234, -567}}, {12.34, -5.67}},
      {"several points: centre of bounds", 1, {{0, 0}, {1001, 2000}}, {5.0, 10.0}},
      {"area: its label point", 3, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}, {5.0, 5.0}},
      {"far east, no overflow", 2, {{2003750000, 0}, {2003750834, 0}}, {20037504.17, 0}},
      {"no points", 1, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    const PointD a = NoticeAnchor(c.kind, c.points);
    EXPECT_NEAR(a.x, c.anchor.x, 1e-9) << c.what;
    EXPECT_NEAR(a.y, c.anchor.y, 1e-9) << c.what;
  }
}

TEST(CorrectionLabelTest, BlobLengthsAndFlags) {
  CorrectionLabel label;
  EXPECT_FALSE(DecodeCorrectionLabel(LabelBlob("abcd", 9), label));
  ASSERT_TRUE(DecodeCorrectionLabel(LabelBlob("abcd", 10), label));
  EXPECT_EQ(label.text, "abcd");
  EXPECT_EQ(label.size, 14.5f);
  EXPECT_TRUE(label.bold);
  EXPECT_TRUE(label.italic);
  EXPECT_EQ(label.horizontal, 1);
  EXPECT_EQ(label.vertical, 3);
  EXPECT_EQ(label.dx, -2);
  EXPECT_EQ(label.dy, 2);
  // Only 1 sets the flag; 2 reads as not bold.
  ASSERT_TRUE(DecodeCorrectionLabel(LabelBlob("abcd", 10, 2), label));
  EXPECT_FALSE(label.bold);
  std::vector<uint8_t> longer = LabelBlob("abcd", 10);
  // Bytes after the tail are ignored, whereas a missing one refuses the blob.
  longer.push_back(9);
  EXPECT_TRUE(DecodeCorrectionLabel(longer, label));
  // An empty text is refused even with a complete tail.
  EXPECT_FALSE(DecodeCorrectionLabel(LabelBlob("", 10), label));
  EXPECT_FALSE(DecodeCorrectionLabel({}, label));
  EXPECT_FALSE(DecodeCorrectionLabel(std::vector<uint8_t>{200}, label));
}

class CloudListsTest : public storage_test::WorkspaceFixture {};

TEST_F(CloudListsTest, NoticesLoadOnceTheirFileIsOnDisk) {
  // The rows are written with order 2 before order 1, so finding the point first below shows that
  // the store sorts by order number.
  const std::string bytes = ListFileBytes({{2, 2, "", {{0, 0}, {1000, 0}, {1000, 1000}}, "封航通告", std::nullopt},
                                           {1, 1, "", {{1234, -567}}, std::nullopt, std::nullopt}});
  UseSpace({{kNoticeFile, Hash64(bytes), 1, 0, "", StorageFile::kNotLocal}}, {FakeFile(kNoticeFile, bytes)});
  NoticeStore notices(workspace_.get());
  EXPECT_FALSE(notices.LoadNoticeList());  // state 0: asks for the download
  EXPECT_FALSE(notices.loaded());
  // The download asked for by the first load has to finish before the next load can find the file.
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(workspace_->IsFileAvailable(kNoticeFile));
  EXPECT_TRUE(notices.LoadNoticeList());
  // A second load of a loaded store returns false and leaves the list as it was.
  EXPECT_FALSE(notices.LoadNoticeList());
  MutexLock lock(notices.mutex);
  ASSERT_EQ(notices.notices.size(), 2u);
  const Notice& point = *notices.notices[0];
  EXPECT_EQ(point.kind, 1);
  EXPECT_EQ(point.json, "");
  EXPECT_NEAR(point.anchorX, 12.34, 1e-9);
  const Notice& line = *notices.notices[1];
  EXPECT_EQ(line.json, "封航通告");
  EXPECT_EQ(line.bounds, (RectI{0, 0, 1000, 1000}));
  EXPECT_EQ(line.anchorX, 10.0);
  EXPECT_EQ(line.anchorY, 0.0);
  EXPECT_EQ(notices.current, -1);
}

TEST_F(CloudListsTest, CorrectionsReadLabelsAndScaleLimits) {
  // The second row has a valid scale limit but a short label, and the third a complete label on a
  // line. This shows that a bad field is dropped on its own and the row is still kept.
  const std::string bytes = ListFileBytes({
      {1, 1, "POINT1", {{10, 20}}, std::nullopt, LabelBlob("abcd", 10)},
      {2, 1, "POINT2", {{10, 20}}, "25000", LabelBlob("abcd", 9)},
      {3, 2, "LINE1", {{0, 0}, {5, 5}}, "deep", LabelBlob("abcd", 10)},
  });
  UseSpace({{kCorrectionFile, Hash64(bytes), 1, 0, "", StorageFile::kNotLocal}}, {FakeFile(kCorrectionFile, bytes)});
  CorrectionStore corrections(workspace_.get());
  EXPECT_FALSE(corrections.LoadCorrectionList());
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(corrections.LoadCorrectionList());
  MutexLock lock(corrections.mutex);
  ASSERT_EQ(corrections.corrections.size(), 3u);
  const Correction& first = *corrections.corrections[0];
  EXPECT_EQ(first.name, "POINT1");
  EXPECT_EQ(first.order, 1);
  EXPECT_EQ(first.last, 1700000001);
  EXPECT_EQ(first.scaleLimit, 0u);  // NULL: every scale
  ASSERT_NE(first.label, nullptr);
  EXPECT_EQ(first.label->text, "abcd");
  EXPECT_EQ(corrections.corrections[1]->scaleLimit, 25000u);
  EXPECT_EQ(corrections.corrections[1]->label, nullptr);  // blob one byte short
  EXPECT_EQ(corrections.corrections[2]->scaleLimit, 0u);  // a text that is no number
  EXPECT_EQ(corrections.corrections[2]->label, nullptr);  // lines have none
  EXPECT_EQ(corrections.corrections[2]->bounds, (RectI{0, 0, 5, 5}));
}

TEST_F(CloudListsTest, AFileThatIsNoListLeavesTheStoreLoadedAndEmpty) {
  UseSpace({{kNoticeFile, Hash64("junk"), 1, 0, "", StorageFile::kNotLocal}}, {FakeFile(kNoticeFile, "junk")});
  // The download is started directly here, so the first load already finds the file on disk.
  ASSERT_TRUE(workspace_->Download(kNoticeFile, 0));
  ASSERT_TRUE(Settle());
  NoticeStore notices(workspace_.get());
  // True means that the load was carried out, not that a list could be read.
  EXPECT_TRUE(notices.LoadNoticeList());
  EXPECT_TRUE(notices.loaded());
  MutexLock lock(notices.mutex);
  EXPECT_TRUE(notices.notices.empty());
}

}  // namespace
}  // namespace Velmar
