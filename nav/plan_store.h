#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "nav/plan_document.h"

namespace Velmar {

class BizClient;
class SourceWatch;

// The live copy of the current space's pilotage-plan document. One
// publish/subscribe client follows the workspace's space: it fetches the
// space's document on every connection and again on every "AddOrUpdate"
// message, and each document replaces the copy. Readers take copies.
// UpdateBizClient and DropBizClient run on the UI thread, messages on the
// network thread; the plan mutex guards the document and the space name and
// is held only to swap or copy them.

// The plan service's port, where the deployment names none.
inline constexpr uint16_t kPlanServerPort = 6379;

// Where the plan server is reached. The deployment sets it; without a host
// there is no plan client and the plan document stays empty.
struct PlanServer {
  std::string host;
  uint16_t port = kPlanServerPort;

  bool operator==(const PlanServer&) const = default;
};
// Takes effect at the next UpdateBizClient: a client made for another server
// is replaced.
void SetPlanServer(const PlanServer& server);

// Follows the workspace: no client unless it is ready with a space name and
// a plan server is set; the same space on the same server keeps its client;
// another space replaces it.
void UpdateBizClient();
// The same for a given workspace state and space name.
void UpdateBizClientFor(int32_t workspaceState, const std::string& spaceName);
// Releases the client and empties the document and the space name.
void DropBizClient();

// Replaces the document with the one a message carries: text that is not
// JSON, or JSON beyond the bounds of a document from outside, changes
// nothing; a JSON value that is not a document empties it.
// Returns why the text is no plan document (for the log of the server that
// sent it), empty when it was taken.
std::string OnPlanMessage(std::string_view text);

// A copy of the current document.
PlanDocument GetSpaceDocument();
// The space the client follows; empty without a client.
std::string SubscribedSpace();
// The client, null when there is none (tests: the same space keeps it).
std::shared_ptr<BizClient> CurrentBizClient();
// Says in the log what becomes of the plan server, once per change, named
// "tcp:host:port": connected once both connections answer right,
// "cannot be reached: why" (no connection, or none that answered in time),
// "lost: why", and "answers wrongly: why" with the command it answers (a
// reply not of the protocol or above the limit, an error answer, an answer
// of the wrong kind, a GET answered by no plan document). Watching starts
// with each new client and stops when the client is dropped.
SourceWatch& PlanServerWatch();
// Counts the documents taken since the program started (tools).
uint64_t PlanDocumentChanges();
// The current document as plan_dump prints it, "ok" false when the message
// it came from was no document (tools).
std::string SpaceDocumentLine();

}  // namespace Velmar
