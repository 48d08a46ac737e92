#pragma once

#include <functional>
#include <string>

#include "app/shell_services.h"

namespace Velmar {

// The shell's core start-up, main tick and shutdown over the services.
// REQUIRES: UI thread; the services outlive the shutdown.

// Starts the services in order: engine, cloud-configuration listener,
// "hisdb/" and "userdb/" folders, navigation monitor, target-server hooks,
// network, workspace listeners and download progress, list files, then
// (core started) `report` when given, the ships database, the cloud client
// and its status listener. The program's start-up report goes out through
// `report`, so that it comes before anything the background work says in
// the log. True at once when already started; false, with nothing started,
// when the engine does not start (the reason in *failure when given).
bool AppStartup(ShellServices& services, const CloudAccount& account, std::string* failure = nullptr,
                const std::function<void()>& report = {});

// Stops what AppStartup started, in the reverse of its dependencies: toasts,
// listeners, the plan client, the cloud client, the network thread, the
// navigation threads, history, the ship drawing caches (with the render
// thread paused), the main chart, the resource pictures and the engine.
// Nothing while not started.
void AppShutdown(ShellServices& services);

// True between a successful AppStartup and AppShutdown.
bool CoreStarted();

// The 10 ms main tick: pumps the cloud client, keeps its subscription on the
// workspace's space, refreshes the fed data sets (at once on a new space,
// else at most once per 1000 ms), reaps retired clients, runs the engine
// tick and picks up the synchronised lists, asking for a chart redraw when
// one was loaded (a notice list only while notices are shown).
void AppTick(ShellServices& services);
// Forgets the tick's last refresh (tests, a new session).
void ResetAppTick();

}  // namespace Velmar
