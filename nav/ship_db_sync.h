#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "net/http_cli.h"

namespace Velmar {

class RawHttp;
class SourceWatch;

// The ships data service's port, where the deployment names none.
inline constexpr uint16_t kShipsServerPort = 8080;

// The most a block list reply can need: one small number per block, room for
// tens of thousands of blocks. A longer reply is refused while it arrives.
inline constexpr uint64_t kMaxBlockListBytes = uint64_t{1} << 20;
// The most a block reply can need: the compressed records of one block,
// which inflate to at most kMaxShipBlockBytes.
inline constexpr uint64_t kMaxBlockReplyBytes = uint64_t{16} << 20;

// How long each request may take as a whole on a slow link (HttpDeadline):
// 45 s for a small reply, longer as the reply announces more, at most 10
// minutes for the block list and 30 for a block.
inline constexpr HttpDeadline kBlockListDeadline{45, 10 * 60};
inline constexpr HttpDeadline kBlockDeadline{45, 30 * 60};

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

// Points a request at the ships data server: its host, port and path, a Host
// with the port, the longest reply the request can need and its deadline.
void AddressShipsServer(RawHttp& http, const ShipsServer& server, const std::string& path, uint64_t maxBodyBytes,
                        const HttpDeadline& deadline);

// Says in the log what becomes of the ships data server, for the block sync
// and the ship search alike, once per change: it answers, cannot be reached
// (why), or answers wrongly (what was asked and why: an error status, a
// reply that is no block list, no block or no search answer, a reply longer
// than the request can need). Named "http://host:port".
SourceWatch& ShipsServerWatch();

// Brings the local ships database up to date, once per program start: the
// block list is fetched on a background task, then every block in turn with
// the version held locally, and each decoded block is stored before the next
// request goes out. Failures skip a block (or end the run for a bad list);
// nothing is shown, the log says them (ShipsServerWatch), a later start
// tries again.
class ShipDbSync {
 public:
  // Loads the local versions and posts the list request to the task manager;
  // nothing without a ships data server. Runs on the start-up thread.
  static void Start();

  // The block versions held locally: the "ver" row of each block number,
  // read from the ships database (created when missing). False, logged, when
  // no ships database can be used (none is known then).
  static bool LoadVersions();
  // The version to send for block i: the one held, else -1.
  static int64_t LocalVersion(uint32_t block);

  // The steps of a run, on the task's worker thread. OnBlockList reads the
  // list body (of any status) and downloads every block while the list
  // request is not cancelled; a body that is no block list ends the run,
  // said in the log.
  static void OnBlockList(const HttpCli& http, const std::string& body);
  // One blocking request for block i at the given version; cancelling the
  // run (`runCancel`, when given) abandons it at once.
  static void DownloadBlock(uint32_t block, int64_t version, const std::atomic<bool>* runCancel = nullptr);
  // Decodes and stores one block, a record at a time (it is never held
  // whole); false when it was dropped. *decoded, when given, says whether
  // the body was a block at all. Setting cancel abandons it (nothing of the
  // block is stored).
  static bool OnBlockData(const std::string& body, uint32_t block, bool* decoded = nullptr,
                          const std::atomic<bool>* cancel = nullptr);

  // The number of block requests sent since the program started (tools,
  // tests).
  static uint64_t BlocksRequested();
  // Why the last run's list request or a block request failed, in the
  // log's words ("ships data server http://host:port stalls: block list:
  // …"); empty when none did.
  static std::string LastFailure();
};

}  // namespace Velmar
