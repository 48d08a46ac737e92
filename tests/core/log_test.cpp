// The log keeps a line one line: control characters from outside are
// written out, everything else stays as it is.
#include "core/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

TEST(QuoteControls, WritesOutWhatWouldBreakOrHideALine) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain text, 127.0.0.1:18080", "plain text, 127.0.0.1:18080"},
      {"ships\nhost", "ships\\nhost"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"esc\x1b[31mred", "esc\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"C:\\path\\n stays", "C:\\path\\n stays"},      // a backslash is no control
      {"港口 Hafen \xc3\xa9", "港口 Hafen \xc3\xa9"},  // UTF-8 text stays
      {"next\xc2\x85line", "next\\u0085line"},         // U+0085, a C1 control
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteControls(c.text), c.quoted) << c.quoted;
}

// Bytes that are not UTF-8 are written out one by one, so that the log stays
// UTF-8 and a raw 0x9B (an 8-bit CSI) commands no terminal; the valid
// sequences around them stay.
TEST(QuoteControls, WritesOutEveryByteThatIsNotPartOfValidUtf8) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"csi \x9b"
       "31m",
       "csi \\x9b31m"},
      {"caf\xe9 latin-1", "caf\\xe9 latin-1"},
      {"cut \xc2", "cut \\xc2"},  // cut short at the end
      {"\xe4\xb8"
       "a \xe4\xb8\xad",
       "\\xe4\\xb8a \xe4\xb8\xad"},                           // cut short, then whole
      {"\xc0\x80 \xc1\xbf", "\\xc0\\x80 \\xc1\\xbf"},         // overlong two-byte forms
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                    // overlong '/'
      {"\xf0\x82\x82\xac", "\\xf0\\x82\\x82\\xac"},           // overlong euro sign
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},           // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},  // a five-byte form
      {"\xfe\xff", "\\xfe\\xff"},
      {"\x85 and \xc2\x85", "\\x85 and \\u0085"},  // a stray byte and the C1 control
      {"ship \xf0\x9f\x9a\xa2 \xf4\x8f\xbf\xbf", "ship \xf0\x9f\x9a\xa2 \xf4\x8f\xbf\xbf"},  // 4 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteControls(c.text), c.quoted) << c.quoted;
}

TEST(LogLine, AValueWithANewlineStaysOneLine) {
  testdata::TempFolder folder("pelorin-log");
  const std::string path = folder.File("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ::dup2(::fileno(file), STDERR_FILENO);
  LogLine("PELORIN_SHIPS_HOST \"ships\nhost\" refused");
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(file);
  std::string text;
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, in)) text.append(buf, n);
  std::fclose(in);
  EXPECT_EQ(text, std::string(program_invocation_short_name) + ": PELORIN_SHIPS_HOST \"ships\\nhost\" refused\n");
}

}  // namespace
}  // namespace Velmar
