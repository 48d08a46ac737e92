#pragma once

#include <string>
#include <vector>

namespace Velmar {

// Takes the warnings and errors GDAL raises on this thread while it lives,
// in place of GDAL's printing them, so that a reader can fail naming them:
// GDAL reports damaged records as warnings and goes on with what is left.
// Captures nest; the innermost one takes the messages.
class GdalErrorCapture {
 public:
  enum class Sources {
    kNone,
    // Turns on the S-57 driver's debug messages on this thread, which say
    // which update file it applies next, and puts each message down to the
    // file being applied when it came (source()).
    kS57Updates
  };

  explicit GdalErrorCapture(Sources sources = Sources::kNone);
  ~GdalErrorCapture();
  GdalErrorCapture(const GdalErrorCapture&) = delete;
  GdalErrorCapture& operator=(const GdalErrorCapture&) = delete;

  // True when GDAL raised a warning or an error.
  bool any() const { return !messages_.empty(); }
  // True when GDAL raised an error (not only warnings).
  bool failed() const { return failed_; }
  // Returns the messages on one line, "; "-separated, the first few and the
  // count of the others; empty when there were none.
  std::string Text() const;
  // Returns GDAL's path of the update file being applied when the first
  // message came; empty when none was, or without kS57Updates.
  const std::string& source() const { return firstSource_; }

  // Keeps one message; called by the handler on the capturing thread.
  void Take(int type, const char* message);

 private:
  std::vector<std::string> messages_;
  bool failed_ = false;
  bool followUpdates_ = false;
  std::string savedDebug_;
  bool hadDebug_ = false;
  std::string applying_;
  std::string firstSource_;
};

}  // namespace Velmar
