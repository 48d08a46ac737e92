#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Velmar {

// The home a process keeps its files in, judged once (core/home_guard.h's
// states: named, judged, made): its path, what its file system keeps and the
// verdict. The program's and every tool's paths are made from it (Path), and
// a refused home makes none, so that no caller can fall back on the current
// folder. A value: copy it freely.
class Home {
 public:
  // Names the home (home when not empty, which becomes $PELORIN_HOME for the
  // rest of the process, so that everything started later agrees; else
  // DataFolder()), judges it (HomeControlRefusal), makes what is missing
  // (folders 0700, a file in the program folder's place set aside) and
  // judges it again when anything was made: another user may have made a
  // missing folder first. Says nothing: the caller says refusal() once.
  // While the engine holds the program's folder and it was moved or deleted,
  // its old path is taken and nothing is made (HoldAppFolder). Any thread.
  static Home Judge(std::string_view home = {});

  // A home that was refused (or could not be made): why, naming the folder.
  static Home Refused(std::string why);

  bool refused() const { return appFolder_.empty(); }
  // Why the home is refused; empty when it is not.
  const std::string& refusal() const { return refusal_; }
  // The home itself (DataFolder()), ending in '/'.
  const std::string& path() const { return path_; }
  // What its file system keeps, for the log: empty where Unix owners and
  // modes are kept, else its kind ("exFAT through FUSE").
  const std::string& fileSystem() const { return fileSystem_; }

  // The path of relative in the program's folder ("Velmar.Pilot/");
  // relative empty gives the folder itself, ending in '/'. Nothing when the
  // home is refused.
  std::optional<std::string> Path(std::string_view relative = {}) const;

 private:
  std::string path_;
  std::string appFolder_;  // empty exactly when refused
  std::string refusal_;
  std::string fileSystem_;
};

// A tool's start on its home (home: its --home, else the environment's):
// judged as the program's start judges it (Home::Judge), and made private
// as the engine makes it (MakePrivate). A refused home is said once on
// standard error, "<tool>: <refusal>; nothing is written under <home>", and
// nothing is returned: the tool ends non-zero before it opens anything.
std::optional<Home> ToolHome(std::string_view tool, std::string_view home = {});

// Returns the application folder, ending in '/': "Velmar.Pilot/" under the
// data folder, where the program and every tool keep the settings, the chart
// data ("data/"), the list files ("userdb/"), the history days ("hisdb/") and
// the caches; the judged home's (Home::Judge, which names, judges and makes
// it; a non-empty home, a tool's --home, becomes $PELORIN_HOME first). A
// refused home gives nothing, with its refusal in the log: no path can be
// made from it. A tool's home (home not empty) is made private as the
// engine's start makes it (MakePrivate).
std::optional<std::string> AppFolder(std::string_view home = {});
// The path of relative in the application folder (AppFolder()); empty when
// the home is refused, which no caller may take for a path: an empty folder
// is never the current one.
std::string InAppFolder(std::string_view relative);

}  // namespace Velmar
