#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "net/signal.h"

namespace Velmar {

class KvTable;
class SettingsTargets;
struct AppSettings;

// Keeps what the running program holds of each setting on the value that
// stands in the settings store. The store says which value stands for a key
// (KvTable::TakeOthersValues): another process's, written while the store
// was free or while a write of this program waited for it. Each such
// setting is read again into the record, pushed to its users as the pages
// push it (the chart redraws with it), and handed to what shows it
// (`taken`: the settings pages, the panel column, the window's scale); the
// window says when a change of the pilot's did not stand, and the log names
// once each setting another process changed. The chart's view
// ("ChartScale", "ChartCenterX", "ChartCenterY") is not followed: while the
// window runs it is where the pilot looks, and it is stored at the end only
// where the pilot changed it. A position source the command line chose for
// the run stays; another one is switched while no ship is boarded. Nothing
// here waits on the store: a key that cannot be read now is read at a later
// step. One process-wide instance. UI thread only.
class SettingsFollower {
 public:
  static SettingsFollower& Instance();

  // Takes up what the store found another process wrote since the last
  // step (nothing to do: returns at once). The main tick calls it after the
  // engine's housekeeping.
  void Step(KvTable& store, AppSettings& settings, SettingsTargets& targets);
  // Forgets the keys still to be taken up (a new session, tests).
  void Reset();

  // Whether the settings record follows the key (the keys Load reads and
  // the panel setting; not the chart's view).
  static bool Follows(std::string_view key);
  // The toast that says the pilot's change of these settings did not stand
  // (named by their keys); empty for none.
  static std::string NotStoodToast(const std::set<std::string, std::less<>>& keys);

  // The keys taken up at a step, once applied; a listener rebuilds what
  // shows them.
  Signal<const std::set<std::string, std::less<>>&> taken;

 private:
  // The keys still to be taken up, each with whether a change of the
  // pilot's gave way to another process's value.
  std::map<std::string, bool, std::less<>> pending_;
  // The keys another process changed that the log has named.
  std::set<std::string, std::less<>> said_;
};

}  // namespace Velmar
