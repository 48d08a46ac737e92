#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/server_address.h"
#include "net/async_task.h"
#include "net/http_cli.h"
#include "screens/info/update_install.h"

namespace Velmar {
class RawHttp;
class SourceWatch;
class uiRoot;
}  // namespace Velmar

namespace UI {
class VersionForm;
}

namespace PPU {

// Where the version document and the new program are fetched. An empty host
// means no update host is configured and the start-up check is not posted.
struct UpdateHost {
  std::string host;
  uint16_t port = 80;
  bool tls = false;
};
// The program's composition sets it from the deployment.
UpdateHost& UpdateEndpoint();

// The most a version document can need: a few short texts and a list of
// space names. A longer reply is refused while it arrives.
inline constexpr uint64_t kMaxVersionDocumentBytes = uint64_t{64} << 10;

// How long each request may take as a whole on a slow link
// (Velmar::HttpDeadline): the version document 45 s, longer for a longer
// reply, at most 2 minutes; the new program a minute, and a second more for
// every KiB it announces, at most 2 hours.
inline constexpr Velmar::HttpDeadline kVersionDocumentDeadline{45, 2 * 60};
inline constexpr Velmar::HttpDeadline kProgramDownloadDeadline{60, 2 * 60 * 60};

// Say in the log what becomes of the update server (the version checks)
// and of the server the new program is downloaded from, once per change:
// it answers, cannot be reached (why), or answers wrongly (an error status,
// a reply that is no version document, one longer than it can need).
Velmar::SourceWatch& UpdateServerWatch();
Velmar::SourceWatch& UpdateDownloadWatch();

// The folder holding "pelorin" (with a trailing '/'); empty means the running
// program's own folder.
std::string& UpdateProgramFolder();

// What the version check shows: a toast text, or the new-version form.
struct VersionOutcome {
  std::string toast;
  std::unique_ptr<UI::VersionForm> form;
};

// Decides from the check's response (status -1 when none came) what the user
// is shown. space is the storage-space name of this installation.
VersionOutcome DecideVersion(int32_t status, const std::string& body, const std::string& running,
                             const std::string& space);

// Fetches the version document and shows the outcome on the shell's UI root;
// without an update host it asks nothing and says that none is set.
class UpdateTask : public Velmar::AsyncTask {
 public:
  explicit UpdateTask(std::string runningVersion);
  ~UpdateTask() override;
  int32_t Kind() const override { return 101; }
  // Abandons the request, should it be under way (the program's end).
  void Cancel() override;
  bool IsCancelled() const override;
  void Run() override;
  void Complete() override;
  // What Complete shows, from the response Run received.
  VersionOutcome Decide(const std::string& space) const;

 private:
  std::unique_ptr<Velmar::RawHttp> http_;
  std::string body_;
  std::string running_;
  bool asked_ = false;  // an update host was set and asked
};

// Fetches the new program named by the version document into a temporary
// file beside the program (UpdateDownload) as it arrives, checks it on the
// worker, installs it and asks for the restart on root. The folder is
// UpdateProgramFolder() as Run finds it.
class DownLoadTask : public Velmar::AsyncTask {
 public:
  DownLoadTask(std::string documentJson, Velmar::uiRoot* root);
  ~DownLoadTask() override;
  int32_t Kind() const override { return 101; }
  void Cancel() override;
  bool IsCancelled() const override;
  void Run() override;
  void Complete() override;
  // Installs what Run received and checked; false with why when it cannot.
  bool Install(std::string& why);

 private:
  std::unique_ptr<Velmar::RawHttp> http_;
  std::string document_;
  Velmar::uiRoot* root_;
  // Written by Run, read by Complete once Run has returned.
  UpdateDownload download_;
  bool checked_ = false;
  std::string why_;  // why the download is not installed
};

// Reads where the version document says the new program is fetched: its
// "host", held to the rule of every other host (ServerAddress::FromHost: a
// name or address alone, no user part, port, path or blank), on port (the
// update server's), and its "path" (RequestPathRefusal). False, with why
// naming the refused host or path as QuotedForLog does (never a password
// or query it may hold), when either is missing or refused.
bool DownloadSource(const std::string& documentJson, uint16_t port, Velmar::ServerAddress& host, std::string& path,
                    std::string& why);

// Posts a version check for the running version; false when no update host
// is configured.
bool PostVersionCheck();

// Makes the new-version form's "更新" start a DownLoadTask.
void InstallDownloadStarter();

}  // namespace PPU
