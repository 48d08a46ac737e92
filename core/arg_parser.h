#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// Reads the command line of the program and of its developer tools the same
// way everywhere: "--help" (or "-h") prints the usage to standard output and
// ends with status 0; an unknown flag, a missing value, a value that is not
// wholly a number in range, or a missing or extra word ends with status 2 and
// one line on standard error that names the argument, prefixed by the
// program's name. Options take their value as the next word or after '='
// ("--frames 3", "--frames=3"); words that do not start with '-', numbers
// ("-30.5") and every word after "--" are the positional arguments, in order.
// The parser stores pointers to the caller's variables: REQUIRES every target
// outlives Parse.
class ArgParser {
 public:
  // program names the tool in messages; usage is printed by --help as it is.
  ArgParser(std::string_view program, std::string_view usage);

  // A flag without a value; sets *target to true when given.
  void AddFlag(std::string_view name, bool* target);
  // An option with a text value.
  void AddText(std::string_view name, std::string* target);
  // An option that may be given again: each value is appended to *target.
  void AddTextList(std::string_view name, std::vector<std::string>* target);
  // An option with a whole-number value in [min, max].
  void AddInteger(std::string_view name, int64_t* target, int64_t min, int64_t max);
  // An option with a decimal value in [min, max].
  void AddReal(std::string_view name, double* target, double min, double max);
  // The next positional argument, required; label names it in messages.
  void AddPositional(std::string_view label, std::string* target);
  // The same for a positional whole number in [min, max].
  void AddPositionalInteger(std::string_view label, int64_t* target, int64_t min, int64_t max);

  enum class Outcome { kRun, kHelp, kError };
  // Fills the targets from args (the words after the program name). kHelp when
  // --help was asked for; kError with error() set at the first bad argument
  // (targets before it may have been set).
  Outcome Parse(const std::vector<std::string_view>& args);
  // Returns the one-line message of the last kError, without the program name.
  const std::string& error() const { return error_; }

  // Parses argv and acts on the outcome: prints the usage (status 0) or the
  // error line (status 2). Returns the status to exit with, or nothing when the
  // program should go on.
  std::optional<int> ParseOrExit(int argc, const char* const* argv);

  // Returns the value of a whole-number text in [min, max], or nothing when
  // the text holds anything else ("3x", "0.5", "", out of range).
  static std::optional<int64_t> ToInteger(std::string_view text, int64_t min, int64_t max);
  // The same for a decimal number ("0.25", "1e-2"; not "0.5x", "nan").
  static std::optional<double> ToReal(std::string_view text, double min, double max);

 private:
  enum class Kind { kFlag, kText, kTextList, kInteger, kReal };
  struct Spec {
    std::string name;
    Kind kind = Kind::kFlag;
    void* target = nullptr;
    double min = 0;
    double max = 0;
    int64_t intMin = 0;
    int64_t intMax = 0;
  };

  const Spec* FindOption(std::string_view name) const;
  bool Store(const Spec& spec, std::string_view argument, std::string_view value);
  bool Fail(std::string message);

  std::string program_;
  std::string usage_;
  std::vector<Spec> options_;
  std::vector<Spec> positionals_;
  std::string error_;
};

}  // namespace Velmar
