#pragma once

#include "panels/info_block.h"

namespace UI {

class BkParallel;

// The sailing-data block: heading and rate of turn, course and speed over
// ground, as two two-value rows whose hooks fill them from the navigation
// state before each paint. The heading and rate-of-turn labels carry where
// the value comes from. UI thread only.
class BkSail : public InfoBlock {
 public:
  static constexpr uint32_t kRowsShelfId = 10;

  BkSail();

  int32_t Key() const override { return kSailPanel; }
  float Height() const override { return MmToPx(kSailHeightMm); }

  BkParallel* headingRow() const { return heading_; }
  BkParallel* courseRow() const { return course_; }

  // The hooks' work: write the row's fields from the navigation state.
  static void FillHeading(BkParallel& row);
  static void FillCourse(BkParallel& row);

 private:
  BkParallel* heading_ = nullptr;  // owned by the rows shelf's model
  BkParallel* course_ = nullptr;
};

}  // namespace UI
