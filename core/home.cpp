#include "core/home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/log.h"

namespace Velmar {

namespace {

bool IsFolderAt(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Home Home::Refused(std::string why) {
  Home home;
  home.path_ = DataFolder();
  home.refusal_ = why.empty() ? "the home cannot be used" : std::move(why);
  return home;
}

Home Home::Judge(std::string_view home) {
  if (!home.empty()) setenv("PELORIN_HOME", std::string(home).c_str(), 1);
  const std::string base = DataFolder();
  if (base.empty()) {
    const std::string why = DataFolderRefusal();
    return Refused(why.empty() ? "no home folder: neither PELORIN_HOME nor HOME names one" : why);
  }
  const std::string folder = base + kAppId + "/";
  Home judged;
  judged.path_ = base;
  // The held folder moved away is named, not made: what is made or written
  // under its old path fails there.
  if (MakingLeavesHeldFolder(folder)) {
    judged.appFolder_ = folder;
    return judged;
  }
  // Nothing is made in a home another user could change.
  if (std::string refusal = HomeControlRefusal(base, folder); !refusal.empty()) return Refused(std::move(refusal));
  const bool existed = IsFolderAt(base + kAppId);
  // What stands in the home's place is the user's (a file named by mistake):
  // never set aside; the program's folder in it is.
  errno = 0;
  if (!EnsureDirectoryWithParents(base, false) || !EnsureDirectory(folder, true)) {
    const int error = errno != 0 && errno != EEXIST ? errno : ENOTDIR;
    return Refused("cannot create " + folder + ": " + SystemWhy(folder, error));
  }
  // Another user may have made a missing folder first, where others may
  // make folders (a sticky one): looked at again once all are there.
  if (!existed) {
    if (std::string refusal = HomeControlRefusal(base, folder); !refusal.empty()) return Refused(std::move(refusal));
  }
  judged.appFolder_ = folder;
  judged.fileSystem_ = FileSystemWithoutOwnersKind(folder);
  return judged;
}

std::optional<std::string> Home::Path(std::string_view relative) const {
  if (refused()) return std::nullopt;
  return appFolder_ + std::string(relative);
}

std::optional<Home> ToolHome(std::string_view tool, std::string_view home) {
  const Home judged = Home::Judge(home);
  if (judged.refused()) {
    if (judged.path().empty()) {
      std::fprintf(stderr, "%s: %s; nothing is written\n", std::string(tool).c_str(),
                   QuoteControls(judged.refusal()).c_str());
    } else {
      std::fprintf(stderr, "%s: %s; nothing is written under %s\n", std::string(tool).c_str(),
                   QuoteControls(judged.refusal()).c_str(), QuoteControls(judged.path()).c_str());
    }
    return std::nullopt;
  }
  // A tool's home may be one an earlier version left readable.
  MakePrivate(*judged.Path());
  return judged;
}

std::optional<std::string> AppFolder(std::string_view home) {
  const Home judged = Home::Judge(home);
  if (judged.refused()) {
    LogLine(judged.refusal());
    return std::nullopt;
  }
  // A tool's own home may be one an earlier version left readable.
  if (!home.empty()) MakePrivate(*judged.Path());
  return judged.Path();
}

std::string InAppFolder(std::string_view relative) {
  const std::optional<std::string> folder = AppFolder();
  return folder ? *folder + std::string(relative) : std::string();
}

}  // namespace Velmar
