#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "net/async_task.h"
#include "net/http_cli.h"
#include "view/tile_record.h"

namespace Velmar {

class RawHttp;
class SourceWatch;
class WebMap;

// The longest tile taken: a picture of 512 x 512 pixels is far below it; a
// longer reply is refused while it arrives and the tile asked again later.
inline constexpr uint64_t kMaxTileBytes = uint64_t{8} << 20;
// How long a tile request may take as a whole (HttpDeadline): 20 s, a
// second more for every KiB the tile announces, at most 2 minutes. A tile
// whose server stalls is given up then and asked again, as a failed one is.
inline constexpr HttpDeadline kTileDeadline{20, 2 * 60};

// The largest tile picture taken, on a side: a tile is 256 or 512 pixels; a
// larger picture is no tile, and checking it must not cost the memory of one.
inline constexpr int kMaxTileSidePx = 1024;

// Says in the log what becomes of the tile server, once per change, as the
// tile downloads complete: it answers, cannot be reached (why), answers
// wrongly (an error status or a redirect, a reply that is no picture, a tile
// beyond its bound) or stalls. Named "http://host:port" after the map's host
// and port.
SourceWatch& TileServerWatch();

// Downloads one tile of a web map with a conditional GET (the stored ETag and
// Last-Modified), checks on the worker that a tile sent is a picture, and
// stores the answer on the UI thread; a failure of any kind leaves the tile
// to the wait of its server (WebMap::TileFailed). No redirect is followed.
// At most the manager's maxDownloads run at once. The task keeps its map
// alive; removing the map cancels its tasks. Cancel may come from any
// thread, before or while Run sends: the flag is checked before the request
// goes out and aborts a request under way.
class WebMapTask : public AsyncTask {
 public:
  WebMapTask(std::shared_ptr<WebMap> map, TileKey key);
  ~WebMapTask() override;

  int32_t Kind() const override;
  uint32_t MaxConcurrent() const override;
  // Same kind, same map and same tile.
  bool SameAs(const AsyncTask* other) const override;
  void Cancel() override;
  bool IsCancelled() const override { return cancelled_.load(); }
  void Run() override;
  void Complete() override;

  const std::shared_ptr<WebMap>& map() const { return map_; }
  const TileKey& key() const { return key_; }

 private:
  // What a completed exchange brought, judged on the worker.
  enum class Answer : uint8_t { kNone, kPicture, kBlank, kNotModified, kRefused };

  // Builds the client for the tile; false when there is nothing to request.
  bool PrepareClient();
  // Judges the reply of a completed exchange (answer_, refusal_).
  void Judge(int32_t status);
  // Stores a good answer; false when the tile is still missing.
  bool StoreAnswer();
  // Tells the tile server's watch how the request ended.
  void SayOutcome();

  std::shared_ptr<WebMap> map_;
  TileKey key_;
  bool done_ = false;  // the exchange completed; worker, then UI thread
  int64_t askedAtMs_ = 0;  // steady clock, when Run sent the request
  Answer answer_ = Answer::kNone;
  std::string refusal_;  // why a completed reply is refused
  HttpCli::HeaderMap responseHeaders_;
  std::vector<uint8_t> body_;
  std::atomic<bool> cancelled_{false};
  Mutex clientMutex_;  // the client pointer against Cancel
  std::unique_ptr<RawHttp> client_ GUARDED_BY(clientMutex_);
};

}  // namespace Velmar
