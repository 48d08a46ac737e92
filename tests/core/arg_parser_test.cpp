/*
 * Checks how a command line is turned into typed variables, and what is reported when that fails.
 * Each test registers options and positionals with pointers to its own variables, calls Parse on a
 * list of arguments, then compares the outcome, the variables and the exact text of error(). The
 * parser writes through those pointers, so the variables must outlive it and stay where they are.
 * Tables of cases build a new parser for each row, while some tests call Parse repeatedly on one
 * parser.
 */
#include "core/arg_parser.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

// A parser shaped like the tools': a flag, a text, a whole number, a decimal
// and one positional.
struct Targets {
  bool stats = false;
  std::string output;
  // -1 lies outside the accepted range of 0 to 1000, so it cannot be mistaken for a parsed value.
  int64_t frames = -1;
  double pixelSizeMm = 0.2;
  std::string input;
  std::vector<std::string> clicks;
};

// The parser is returned by value but keeps pointing into the caller's Targets, so t must not be
// moved or destroyed before the last Parse.
ArgParser MakeParser(Targets& t) {
  ArgParser parser("tool", "usage: tool\n");
  parser.AddFlag("--stats", &t.stats);
  parser.AddText("--output", &t.output);
  parser.AddInteger("--frames", &t.frames, 0, 1000);
  parser.AddReal("--pixel-size", &t.pixelSizeMm, 0.01, 10);
  parser.AddPositional("<input>", &t.input);
  parser.AddTextList("--click", &t.clicks);
  return parser;
}

TEST(ArgParserTest, FillsTargetsFromBothValueForms) {
  Targets t;
  ArgParser parser = MakeParser(t);
  // Covers a value given as the next argument and one joined by "=", with the positional coming
  // after the options.
  ASSERT_EQ(parser.Parse({"--stats", "--output", "out", "--frames=12", "--pixel-size", "0.25", "in"}),
            ArgParser::Outcome::kRun)
      << parser.error();
  EXPECT_TRUE(t.stats);
  EXPECT_EQ(t.output, "out");
  EXPECT_EQ(t.frames, 12);
  EXPECT_DOUBLE_EQ(t.pixelSizeMm, 0.25);
  EXPECT_EQ(t.input, "in");
}

TEST(ArgParserTest, ARepeatableOptionKeepsEveryValueInOrder) {
  Targets t;
  ArgParser parser = MakeParser(t);
  // The positional between two clicks does not break up the list, and an empty argument counts as
  // a value instead of a missing one.
  ASSERT_EQ(parser.Parse({"--click", "1,2", "in", "--click=3,4", "--click", ""}), ArgParser::Outcome::kRun)
      << parser.error();
  EXPECT_EQ(t.clicks, (std::vector<std::string>{"1,2", "3,4", ""}));
  EXPECT_EQ(parser.Parse({"in", "--click"}), ArgParser::Outcome::kError) << "a repeated option still needs its value";
}

TEST(ArgParserTest, HelpWinsOverEverythingBeforeIt) {
  Targets t;
  ArgParser parser = MakeParser(t);
  // Arguments are handled from left to right, so the unknown option ends the parse before --help
  // is reached.
  EXPECT_EQ(parser.Parse({"--bogus", "--help"}), ArgParser::Outcome::kError);
  EXPECT_EQ(parser.Parse({"in", "-h"}), ArgParser::Outcome::kHelp);
  // Help is returned although <input> is missing, so the check for missing positionals must not
  // come before it.
  EXPECT_EQ(parser.Parse({"--help"}), ArgParser::Outcome::kHelp);
}

TEST(ArgParserTest, ErrorsNameTheArgument) {
  // The twenty-digit number exceeds 64 bits and must give the range error rather than wrap. "nan"
  // needs care because every ordered comparison with it is false, so testing for "below minimum or
  // above maximum" would let it through. Line breaks and non-ASCII bytes are shown escaped, which
  // keeps raw control bytes out of the message.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--bogus", "in"}, "unknown argument \"--bogus\" (see --help)"},
      {{"in", "--output"}, "--output needs a value"},
      {{"--frames", "3x", "in"}, "--frames: \"3x\" is not a whole number from 0 to 1000"},
      {{"--frames", "", "in"}, "--frames: \"\" is not a whole number from 0 to 1000"},
      {{"--frames=1001", "in"}, "--frames: \"1001\" is not a whole number from 0 to 1000"},
      {{"--frames", "99999999999999999999", "in"},
       "--frames: \"99999999999999999999\" is not a whole number from 0 to 1000"},
      {{"--pixel-size", "0.5x", "in"}, "--pixel-size: \"0.5x\" is not a number from 0.01 to 10"},
      {{"--pixel-size", "nan", "in"}, "--pixel-size: \"nan\" is not a number from 0.01 to 10"},
      {{"--stats=yes", "in"}, "--stats takes no value"},
      {{"--frames", "3\nx", "in"}, "--frames: \"3\\nx\" is not a whole number from 0 to 1000"},
      {{"--frames", "3\x9b", "in"}, "--frames: \"3\\x9b\" is not a whole number from 0 to 1000"},
      {{}, "missing <input> (see --help)"},
      {{"in", "again"}, "unexpected argument \"again\" (see --help)"},
  };
  for (const auto& c : cases) {
    Targets t;
    ArgParser parser = MakeParser(t);
    EXPECT_EQ(parser.Parse(c.args), ArgParser::Outcome::kError) << c.error;
    EXPECT_EQ(parser.error(), c.error);
  }
}

TEST(ArgParserTest, PositionalNumbersAreCheckedLikeOptions) {
  int64_t count = 0;
  ArgParser parser("tool", "");
  parser.AddPositionalInteger("N", &count, 1, 100);
  EXPECT_EQ(parser.Parse({"7"}), ArgParser::Outcome::kRun);
  EXPECT_EQ(count, 7);
  // The second Parse counts positionals afresh; otherwise "0" would be reported as an unexpected
  // argument instead of being checked against the range.
  EXPECT_EQ(parser.Parse({"0"}), ArgParser::Outcome::kError);
  EXPECT_EQ(parser.error(), "N: \"0\" is not a whole number from 1 to 100");
}

// Negative numbers are values wherever one is expected, and "--" ends the
// options: what follows is positional even when it looks like one.
TEST(ArgParserTest, NegativeNumbersAndTheEndOfOptions) {
  // A leading minus marks a value only when a number follows: -30.5 and -1e-3 pass, -x and -nan
  // are taken for options. The first "--" is dropped, so in the fourth row one --stats is the flag
  // and the other is text.
  const struct {
    std::vector<std::string_view> args;
    ArgParser::Outcome outcome;
    std::string first, second;
  } cases[] = {
      {{"-30.5", "-122"}, ArgParser::Outcome::kRun, "-30.5", "-122"},
      {{"--", "-x", "--help"}, ArgParser::Outcome::kRun, "-x", "--help"},
      {{"-1e-3", "--", "-0"}, ArgParser::Outcome::kRun, "-1e-3", "-0"},
      {{"--stats", "--", "--stats", "1"}, ArgParser::Outcome::kRun, "--stats", "1"},
      {{"-x", "1"}, ArgParser::Outcome::kError, "", ""},
      {{"-nan", "1"}, ArgParser::Outcome::kError, "", ""},
      {{"1", "2", "--", "3"}, ArgParser::Outcome::kError, "", ""},
  };
  for (const auto& c : cases) {
    bool stats = false;
    std::string first, second;
    ArgParser parser("tool", "");
    parser.AddFlag("--stats", &stats);
    parser.AddPositional("A", &first);
    parser.AddPositional("B", &second);
    // The message reads the first argument, so each row here needs at least one.
    EXPECT_EQ(parser.Parse(c.args), c.outcome) << c.args.front() << " " << parser.error();
    if (c.outcome != ArgParser::Outcome::kRun) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  int64_t offset = 0;
  double lat = 0;
  ArgParser parser("tool", "");
  parser.AddPositionalInteger("OFFSET", &offset, -100, 100);
  parser.AddReal("--lat", &lat, -90, 90);
  // --lat takes -45.5 as its value, which leaves -7 for the positional.
  EXPECT_EQ(parser.Parse({"--lat", "-45.5", "-7"}), ArgParser::Outcome::kRun) << parser.error();
  EXPECT_EQ(offset, -7);
  EXPECT_DOUBLE_EQ(lat, -45.5);
}

}  // namespace
}  // namespace Velmar
