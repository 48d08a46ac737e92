#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Velmar {

class HttpCli;

// The ships data service's port, where the deployment names none.
inline constexpr uint16_t kShipsServerPort = 8080;

// Where the ships data server is reached, over plain HTTP. It serves the
// block list, the blocks of the ships database and the online ship search.
// The deployment sets it; without a host nothing is asked of it.
struct ShipsServer {
  std::string host;
  uint16_t port = kShipsServerPort;
};

// Returns the configured server (an empty host until set).
ShipsServer GetShipsServer();
// Replaces the server; an empty host leaves none.
void SetShipsServer(const ShipsServer& server);

// Brings the local ships database up to date, once per program start: the
// block list is fetched on a background task, then every block in turn with
// the version held locally, and each decoded block is stored before the next
// request goes out. Failures skip a block (or end the run for a bad list);
// nothing is shown, a later start tries again.
class ShipDbSync {
 public:
  // Loads the local versions and posts the list request to the task manager;
  // nothing without a ships data server. Runs on the start-up thread.
  static void Start();

  // The block versions held locally: the "ver" row of each block number,
  // read from the ships database (created when missing).
  static void LoadVersions();
  // The version to send for block i: the one held, else -1.
  static int64_t LocalVersion(uint32_t block);

  // The steps of a run, on the task's worker thread. OnBlockList reads the
  // list body and downloads every block while cancelled() stays false.
  static void OnBlockList(const HttpCli& http, const std::string& body, const std::function<bool()>& cancelled);
  // One blocking request for block i at the given version.
  static void DownloadBlock(uint32_t block, int64_t version);
  // Decodes and stores one block; false when it was dropped.
  static bool OnBlockData(const std::string& body, uint32_t block);

  // The number of block requests sent since the program started (tools,
  // tests).
  static uint64_t BlocksRequested();
  // Why the last run's list request or a block request failed; empty when
  // none did.
  static std::string LastFailure();
};

}  // namespace Velmar
