#include "tools/enc_convert/gdal_error_capture.h"

#include <string_view>

#include <cpl_conv.h>
#include <cpl_error.h>

namespace Velmar {
namespace {

// Enough to say what went wrong; a damaged file can raise thousands.
constexpr size_t kShownMessages = 5;

// What the S-57 driver says before it applies an update file.
constexpr std::string_view kApplying = "Applying feature updates from ";

void CPL_STDCALL Handle(CPLErr type, CPLErrorNum, const char* message) {
  static_cast<GdalErrorCapture*>(CPLGetErrorHandlerUserData())->Take(type, message);
}

// GDAL breaks some messages over lines, and ends most with a full stop that
// would end the sentence they go into: one line each here, without it.
std::string OneLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

GdalErrorCapture::GdalErrorCapture(Sources sources) : followUpdates_(sources == Sources::kS57Updates) {
  if (followUpdates_) {
    const char* debug = CPLGetThreadLocalConfigOption("CPL_DEBUG", nullptr);
    hadDebug_ = debug != nullptr;
    if (hadDebug_) savedDebug_ = debug;
    CPLSetThreadLocalConfigOption("CPL_DEBUG", "S57");
  }
  CPLPushErrorHandlerEx(Handle, this);
}

GdalErrorCapture::~GdalErrorCapture() {
  CPLPopErrorHandler();
  if (followUpdates_) CPLSetThreadLocalConfigOption("CPL_DEBUG", hadDebug_ ? savedDebug_.c_str() : nullptr);
}

void GdalErrorCapture::Take(int type, const char* message) {
  std::string text = OneLine(message);
  if (type == CE_Debug) {
    // Debug messages come as "<category>: <text>".
    const size_t at = text.find(kApplying);
    if (followUpdates_ && at != std::string::npos) applying_ = text.substr(at + kApplying.size());
    return;
  }
  if (type != CE_Warning && type != CE_Failure && type != CE_Fatal) return;
  if (messages_.empty()) firstSource_ = applying_;
  messages_.push_back(text.empty() ? "(no text)" : std::move(text));
  failed_ = failed_ || type != CE_Warning;
}

std::string GdalErrorCapture::Text() const {
  std::string out;
  for (size_t i = 0; i < messages_.size() && i < kShownMessages; ++i) {
    if (!out.empty()) out += "; ";
    out += messages_[i];
  }
  if (messages_.size() > kShownMessages) {
    out += "; and " + std::to_string(messages_.size() - kShownMessages) + " more";
  }
  return out;
}

}  // namespace Velmar
