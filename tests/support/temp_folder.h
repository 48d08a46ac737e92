#pragma once

// Temporary folders and environment overrides shared by tests of every
// subsystem.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Velmar::testdata {

// The system's temporary folder: TMPDIR when it names one, else /tmp. Never
// throws.
inline std::string TemporaryBase() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec || base.empty() ? std::string("/tmp") : base.string();
}

// Removes path and everything in it. Returns false, saying on stderr what
// stays and why, when something could not be removed (a folder of another
// user's, one without write permission): a run that cannot tidy up says so
// and goes on, it never throws.
inline bool RemoveTemporary(const std::string& path) {
  if (path.empty()) return true;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (!ec) return true;
  std::fprintf(stderr, "cannot remove the temporary %s: %s\n", path.c_str(), ec.message().c_str());
  return false;
}

// A fresh folder under the system's temporary folder, named from `prefix`
// with a part of its own (mkdtemp: mode 0700, never another run's), removed
// with everything in it when the object goes, by the process that made it
// only (a forked child that ends leaves it to its parent). path() is empty,
// and stderr says why, when the folder could not be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "pelorin-test") : owner_(getpid()) {
    std::string pattern = TemporaryBase() + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    } else {
      std::fprintf(stderr, "cannot make a temporary folder %s: %s\n", pattern.c_str(), std::strerror(errno));
    }
  }
  ~TempFolder() {
    if (getpid() == owner_) RemoveTemporary(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  pid_t owner_;
};

// Sets (or, for a null value, clears) an environment variable for the
// lifetime of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh data folder that PELORIN_HOME names while the object lives, then
// removed with everything in it, and PELORIN_HOME put back.
class TempHome {
 public:
  explicit TempHome(const std::string& prefix) : folder_(prefix), env_("PELORIN_HOME", folder_.path()) {}

  const std::string& path() const { return folder_.path(); }
  bool made() const { return !folder_.path().empty(); }

 private:
  TempFolder folder_;
  ScopedEnv env_;
};

// The variable naming the home a test or benchmark program made for itself,
// which the programs it starts inherit.
inline constexpr const char* kProcessHomeVariable = "PELORIN_PROCESS_HOME";

// Gives the process a home of its own under the temporary folder: HOME, the
// XDG folders and PELORIN_HOME point into a fresh folder named from prefix,
// removed when the process that made it ends by returning from main or by
// exit(). A test program started again from itself for one of its tests (a
// death test's child, a writer killed on purpose) keeps the home it
// inherits: it may end killed, before any removal, and its parent removes
// it. Returns the home, or an empty string, with why on stderr, when none
// could be made.
inline std::string UseProcessHome(const std::string& prefix) {
  std::error_code ec;
  if (const char* inherited = std::getenv(kProcessHomeVariable)) {
    if (std::filesystem::is_directory(inherited, ec)) return inherited;
  }
  static std::string home;
  static pid_t owner = 0;
  std::string pattern = TemporaryBase() + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary home %s: %s\n", pattern.c_str(), std::strerror(errno));
    return std::string();
  }
  home = pattern;
  owner = getpid();
  std::atexit([] {
    if (getpid() == owner) RemoveTemporary(home);
  });
  const struct {
    const char* variable;
    const char* sub;
  } folders[] = {{"HOME", ""},
                 {"XDG_DATA_HOME", "/data"},
                 {"XDG_CONFIG_HOME", "/config"},
                 {"XDG_CACHE_HOME", "/cache"},
                 {"PELORIN_HOME", "/pelorin"}};
  for (const auto& f : folders) {
    const std::string path = home + f.sub;
    std::filesystem::create_directories(path, ec);
    setenv(f.variable, path.c_str(), 1);
  }
  setenv(kProcessHomeVariable, home.c_str(), 1);
  return home;
}

// The names of the entries of folder that start with prefix (files set
// aside beside a store carry its name and a suffix of their own).
inline std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace Velmar::testdata
