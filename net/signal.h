#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace Velmar {

// A list of numbered listeners. Connect hands out ids counting from 1; Emit calls
// every listener once, in ascending id order. Takes no lock: every connect,
// disconnect and emit of one signal happens on one thread (the UI thread).
template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  // Returns the id under which the listener is stored.
  int32_t Connect(Listener listener) {
    ++nextId_;
    listeners_[nextId_] = std::move(listener);
    return nextId_;
  }

  // Removes that listener; an unknown id does nothing.
  void Disconnect(int32_t id) { listeners_.erase(id); }

  // Calls each listener in ascending id order. A listener may connect or
  // disconnect others (or itself) while the signal is being emitted: the walk
  // looks up the next id afresh each step, so it never touches a removed entry.
  // Listeners connected during the emit are called by it too, since their ids
  // are larger. An empty listener is skipped.
  void Emit(Args... args) {
    auto it = listeners_.begin();
    while (it != listeners_.end()) {
      const int32_t id = it->first;
      Listener call = it->second;  // a copy survives the listener disconnecting itself
      if (call) call(args...);
      it = listeners_.upper_bound(id);
    }
  }

 private:
  int32_t nextId_ = 0;
  std::map<int32_t, Listener> listeners_;
};

}  // namespace Velmar
