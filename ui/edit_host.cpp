/*
 * Maps each root to its host window in one process-wide table that owns neither; registering a
 * root again replaces its host, and null arguments leave the table unchanged.
 */
#include "ui/edit_host.h"

#include <unordered_map>

namespace Velmar {
namespace {

std::unordered_map<const uiRoot*, uiEditHost*>& HostMap() {
  static std::unordered_map<const uiRoot*, uiEditHost*> map;
  return map;
}

}  // namespace

void RegisterHostWindow(const uiRoot* root, uiEditHost* host) {
  if (root && host) HostMap()[root] = host;
}

void UnregisterHostWindow(const uiRoot* root) { HostMap().erase(root); }

uiEditHost* FindHostWindow(const uiRoot* root) {
  if (!root) return nullptr;
  auto it = HostMap().find(root);
  return it == HostMap().end() ? nullptr : it->second;
}

}  // namespace Velmar
