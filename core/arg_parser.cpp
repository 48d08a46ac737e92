/*
 * Turns command line words into typed values stored straight into the caller's variables. The Add
 * methods come first and record a name, a kind, a target pointer and any range; Parse then matches
 * each word to an option or to the next positional, and Store converts and writes it. The targets
 * must stay alive until parsing is done. A failure leaves its message in error_, which ParseOrExit
 * prints, turning the outcome into an exit code.
 */
#include "core/arg_parser.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/log.h"

namespace Velmar {

namespace {

// The word in quotes, written out as the log writes values (controls and
// bytes that are not UTF-8 as escapes), so that the message stays one line
// and commands no terminal.
std::string Quoted(std::string_view text) { return "\"" + QuoteControls(text) + "\""; }

// %g keeps six significant digits, enough for a bound in a message.
std::string RealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

ArgParser::ArgParser(std::string_view program, std::string_view usage) : program_(program), usage_(usage) {}

// The name includes its dashes, since Parse compares it with the word as typed, up to any equals
// sign.
void ArgParser::AddFlag(std::string_view name, bool* target) {
  options_.push_back({std::string(name), Kind::kFlag, target});
}

void ArgParser::AddText(std::string_view name, std::string* target) {
  options_.push_back({std::string(name), Kind::kText, target});
}

void ArgParser::AddTextList(std::string_view name, std::vector<std::string>* target) {
  options_.push_back({std::string(name), Kind::kTextList, target});
}

void ArgParser::AddInteger(std::string_view name, int64_t* target, int64_t min, int64_t max) {
  Spec spec{std::string(name), Kind::kInteger, target};
  // The integer bounds are set by name because the places after target in the initializer are the
  // real bounds, as AddReal uses them.
  spec.intMin = min;
  spec.intMax = max;
  options_.push_back(spec);
}

void ArgParser::AddReal(std::string_view name, double* target, double min, double max) {
  options_.push_back({std::string(name), Kind::kReal, target, min, max});
}

// Positionals are filled in the order they were added, and each one is required. The label serves
// only in messages.
void ArgParser::AddPositional(std::string_view label, std::string* target) {
  positionals_.push_back({std::string(label), Kind::kText, target});
}

void ArgParser::AddPositionalInteger(std::string_view label, int64_t* target, int64_t min, int64_t max) {
  Spec spec{std::string(label), Kind::kInteger, target};
  spec.intMin = min;
  spec.intMax = max;
  positionals_.push_back(spec);
}

// The whole text must be the number: "12x" stops before the end and is refused, as are a leading
// space, a plus sign and a value too large for 64 bits. Both bounds are inclusive.
std::optional<int64_t> ArgParser::ToInteger(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> ArgParser::ToReal(std::string_view text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan". The finite test is needed because a NaN would pass both
  // range comparisons.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

const ArgParser::Spec* ArgParser::FindOption(std::string_view name) const {
  for (const Spec& spec : options_) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Returns false so that Store can report and fail in one statement.
bool ArgParser::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Stores one value; argument is how the user wrote its name (for messages).
bool ArgParser::Store(const Spec& spec, std::string_view argument, std::string_view value) {
  // The casts rely on each Add method pairing its kind with the right pointer type. A number that
  // is refused leaves its target as it was. A repeated option overwrites the earlier value, except
  // for a list, which grows.
  switch (spec.kind) {
    case Kind::kFlag: *static_cast<bool*>(spec.target) = true; return true;
    case Kind::kText: *static_cast<std::string*>(spec.target) = std::string(value); return true;
    case Kind::kTextList: static_cast<std::vector<std::string>*>(spec.target)->emplace_back(value); return true;
    case Kind::kInteger: {
      const auto number = ToInteger(value, spec.intMin, spec.intMax);
      if (!number) {
        return Fail(std::string(argument) + ": " + Quoted(value) + " is not a whole number from " +
                    std::to_string(spec.intMin) + " to " + std::to_string(spec.intMax));
      }
      *static_cast<int64_t*>(spec.target) = *number;
      return true;
    }
    case Kind::kReal: {
      const auto number = ToReal(value, spec.min, spec.max);
      if (!number) {
        return Fail(std::string(argument) + ": " + Quoted(value) + " is not a number from " + RealText(spec.min) +
                    " to " + RealText(spec.max));
      }
      *static_cast<double*>(spec.target) = *number;
      return true;
    }
  }
  return false;
}

// Values are stored as the words are read, so targets set before an error or a help request keep
// their new values. The first error ends the parse.
ArgParser::Outcome ArgParser::Parse(const std::vector<std::string_view>& args) {
  error_.clear();
  size_t positional = 0;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // Only the first "--" is dropped; a later one counts as a positional.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (word == "--help" || word == "-h")) return Outcome::kHelp;
    // A negative number ("-30.5") is a value, not an option.
    const bool number = ToReal(word, -HUGE_VAL, HUGE_VAL).has_value();
    // A lone "-" and an empty word are positionals too.
    if (optionsEnded || number || word.size() < 2 || word[0] != '-') {
      if (positional == positionals_.size()) {
        Fail("unexpected argument " + Quoted(word) + " (see --help)");
        return Outcome::kError;
      }
      const Spec& spec = positionals_[positional++];
      if (!Store(spec, spec.name, word)) return Outcome::kError;
      continue;
    }
    const size_t equals = word.find('=');
    // Without an equals sign find gives npos and the name is the whole word. "--size=3" splits
    // into "--size" and "3".
    const std::string_view name = word.substr(0, equals);
    const Spec* spec = FindOption(name);
    if (spec == nullptr) {
      Fail("unknown argument " + Quoted(word) + " (see --help)");
      return Outcome::kError;
    }
    std::string_view value;
    if (spec->kind == Kind::kFlag) {
      if (equals != std::string_view::npos) {
        Fail(std::string(name) + " takes no value");
        return Outcome::kError;
      }
    } else if (equals != std::string_view::npos) {
      // Split at the first equals sign only: "--name=a=b" gives "a=b", and "--name=" gives an
      // empty value.
      value = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, so even "--help" or "--" becomes the value
      // here.
      value = args[++i];
    } else {
      Fail(std::string(name) + " needs a value");
      return Outcome::kError;
    }
    if (!Store(*spec, name, value)) return Outcome::kError;
  }
  // Since they fill in order, the first unfilled one is the one to name.
  if (positional < positionals_.size()) {
    Fail("missing " + positionals_[positional].name + " (see --help)");
    return Outcome::kError;
  }
  return Outcome::kRun;
}

// No value means the program should go on; otherwise the result is the exit code: 0 after help, 2
// after an error. The words are views into argv, which starts with the program's name, skipped
// here.
std::optional<int> ArgParser::ParseOrExit(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  switch (Parse(args)) {
    case Outcome::kRun: return std::nullopt;
    case Outcome::kHelp:
      std::fputs(usage_.c_str(), stdout);
      if (!usage_.empty() && usage_.back() != '\n') std::fputc('\n', stdout);
      // Flushing now lets help text that could not be written out show as exit code 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Outcome::kError: break;
  }
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), error_.c_str());
  return 2;
}

}  // namespace Velmar
