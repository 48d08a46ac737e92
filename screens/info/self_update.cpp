/*
 * Asks the update server for a version document, offers a differing version in a form, then
 * downloads, checks and installs the new program. UpdateTask and DownLoadTask do their network
 * work in Run on a worker, leave the result in their members, and show it from Complete. The
 * form's starter passes the document on as text; DownLoadTask takes host and path from it, but
 * port and TLS from UpdateEndpoint. The program is replaced only after the download's check has
 * passed, and the restart is offered after that.
 */
#include "screens/info/self_update.h"

#include "screens/info/update_install.h"

#include <nlohmann/json.hpp>

#include "app/program_version.h"
#include "app/pelorin_app.h"
#include "app/shell_ui_root.h"
#include "core/bounded_document.h"
#include "core/engine_state.h"
#include "core/log.h"
#include "core/server_address.h"
#include "net/source_watch.h"
#include "net/raw_http.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "screens/routes/version_form.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/text_view.h"

namespace PPU {
namespace {

constexpr const char* kVersionPath = "/download/updpilot32.json";
constexpr const char* kNetworkDown = "网络断开，无法获取版本信息";
constexpr const char* kUpToDate = "已经是最新版本";
constexpr const char* kBadVersion = "未能读取正确的版本信息";
constexpr const char* kSaveFailed = "保存失败";
constexpr const char* kNoUpdateHost = "未设置更新服务器";
constexpr uint32_t kTimeoutS = 30;
constexpr uint32_t kMaskWord = 0x50000000;

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    // Only the 26 ASCII letters change; bytes of multi-byte UTF-8 characters pass through
    // untouched.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// True when the installation's space is among "wsp" (or "wsp" is absent).
bool OfferedToSpace(const nlohmann::json& doc, const std::string& space) {
  const auto wsp = doc.find("wsp");
  if (wsp == doc.end()) return true;
  // A "wsp" that is present but not a list offers the version to nobody, unlike an absent one,
  // which offers it to everybody.
  if (!wsp->is_array()) return false;
  const std::string wanted = UpperAscii(space);
  for (const nlohmann::json& element : *wsp) {
    // An element that is not text is compared as an empty string, since get<std::string> would
    // throw on it.
    const std::string text = element.is_string() ? element.get<std::string>() : std::string();
    if (UpperAscii(text) == wanted) return true;
  }
  return false;
}

// The handler keeps a reference to body, so the string must outlive every request made with the
// returned object.
std::unique_ptr<Velmar::RawHttp> MakeHttp(std::string& body) {
  auto http = std::make_unique<Velmar::RawHttp>(kTimeoutS);
  http->OnBody = [&body](Velmar::HttpCli& h, const uint8_t* data, uint32_t count) {
    Velmar::KeepBodyPiece(body, h, data, count);
  };
  return http;
}

// Why a version check's reply is refused; empty when it is a version
// document the check can read (whether it offers an update or not).
std::string VersionRefusal(int32_t status, const std::string& body) {
  // This text goes to the log only. DecideVersion chooses the user's message separately, so a 404
  // is a refusal here while the user sees the up-to-date toast.
  if (status != 200) return Velmar::StatusRefusal("version document", status);
  nlohmann::json doc;
  std::string why;
  if (Velmar::ReadBoundedJson(body, doc, why) == Velmar::DocumentRead::kRefused) return "version document: " + why;
  if (!doc.is_object()) return "version document: not a JSON object";
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return "version document: no \"version\" text";
  return {};
}

void Toast(const char* text) {
  if (Velmar::uiRoot* root = Velmar::ShellUiRoot()) root->ShowToast(text);
}

void OfferRestart(Velmar::uiRoot* root) {
  if (!root) return;
  auto* form = new ConfirmForm();
  const std::u16string title = u"下载完毕";
  const std::u16string message = u"需要重启Pelorin";
  form->title = title;
  form->message = message;
  // The text is set on the form and also on those views that already exist, so both agree.
  if (form->titleView) form->titleView->title = title;
  if (form->messageView) form->messageView->text = message;
  form->OnOK = [] { Velmar::RequestRestart(); };
  // On false the form was not taken over by the root, so it is deleted here.
  if (!root->OpenForm(form, UI::ColorFromWord(kMaskWord), false)) delete form;
}

}  // namespace

UpdateHost& UpdateEndpoint() {
  // One instance serves the whole process. The tasks read it on a worker without a lock, so it has
  // to be set before a task is posted.
  static UpdateHost host;
  return host;
}

Velmar::SourceWatch& UpdateServerWatch() {
  // Never destroyed: a task worker may still tell it something at exit.
  static auto& watch = *new Velmar::SourceWatch("update server", false, Velmar::SourceWatch::Kind::kRequests);
  return watch;
}

Velmar::SourceWatch& UpdateDownloadWatch() {
  static auto& watch = *new Velmar::SourceWatch("update download server", false, Velmar::SourceWatch::Kind::kRequests);
  return watch;
}

std::string& UpdateProgramFolder() {
  static std::string folder;
  return folder;
}

// The checks run from the coarsest to the finest, and each one that settles the matter sets a
// toast and returns. Only a readable document, meant for this space, with a version text other
// than the running one, reaches the form.
VersionOutcome DecideVersion(int32_t status, const std::string& body, const std::string& running,
                             const std::string& space) {
  VersionOutcome out;
  if (body.empty()) {
    // Only status -1 counts as a lost network; an empty reply with a real status, such as 204,
    // shows the up-to-date toast.
    out.toast = status == -1 ? kNetworkDown : kUpToDate;
    return out;
  }
  if (status != 200) {
    out.toast = kUpToDate;
    return out;
  }
  nlohmann::json doc;
  std::string why;
  Velmar::ReadBoundedJson(body, doc, why);  // discarded unless read
  // A JSON null gets past this test and is treated below as no update on offer, whereas an array
  // or a bare number is a bad document.
  if (doc.is_discarded() || (!doc.is_null() && !doc.is_object())) {
    out.toast = kBadVersion;
    return out;
  }
  // The space is tested before "version" is looked at, so a document for other spaces gives the
  // up-to-date toast even when its version is missing.
  if (doc.is_null() || !OfferedToSpace(doc, space)) {
    out.toast = kUpToDate;
    return out;
  }
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) {
    out.toast = kBadVersion;
    return out;
  }
  // The versions are compared as text, without ordering: with "1.2.0" running, "1.3.0" and "1.1.0"
  // would both be offered.
  if (version->get<std::string>() == running) {
    out.toast = kUpToDate;
    return out;
  }
  out.form = UI::VersionForm::Make(doc);
  if (!out.form) out.toast = kBadVersion;
  return out;
}

// body_ is declared after http_ and so is not yet constructed when MakeHttp receives it. That
// holds because MakeHttp only binds a reference, and the string is first used when Run performs
// the request.
UpdateTask::UpdateTask(std::string runningVersion) : http_(MakeHttp(body_)), running_(std::move(runningVersion)) {}
UpdateTask::~UpdateTask() = default;

// The request object exists from construction on, so cancelling works before Run as well as during
// it; the flag is atomic because another thread may be in Run.
void UpdateTask::Cancel() { http_->cancel.store(true); }

bool UpdateTask::IsCancelled() const { return http_->cancel.load(); }

void UpdateTask::Run() {
  const UpdateHost& endpoint = UpdateEndpoint();
  // Leaving asked_ false is what makes Decide answer that no update server is set, instead of
  // reading a status from a request that was never made.
  if (endpoint.host.empty()) return;
  asked_ = true;
  http_->host = endpoint.host;
  http_->port = endpoint.port;
  http_->tls = endpoint.tls;
  http_->method = Velmar::HttpMethod::kGet;
  http_->path = kVersionPath;
  http_->requestHeaders["Host"] = Velmar::HostHeaderValue(endpoint.host, endpoint.port, endpoint.tls);
  // The limit is 64 << 10 = 65536 bytes.
  http_->maxBodyBytes = kMaxVersionDocumentBytes;
  http_->deadline = kVersionDocumentDeadline;
  Velmar::SourceWatch& watch = UpdateServerWatch();
  Velmar::FollowRequest(watch, *http_);
  http_->OnError = [&watch](Velmar::HttpCli& h) { Velmar::SayRequestFailed(watch, h, "version document"); };
  http_->Perform();
  http_->OnError = nullptr;
  // A failed request has said why; a completed one says what it brought.
  if (http_->failure.empty()) Velmar::SayAnswered(watch, VersionRefusal(http_->status, body_));
}

void UpdateTask::Complete() {
  Velmar::uiRoot* root = Velmar::ShellUiRoot();
  VersionOutcome outcome = Decide(Velmar::Workspace::Instance().spaceName());
  if (!root) return;
  if (outcome.form) {
    // The root owns the form only once OpenForm returns true, so release comes after it. In every
    // other case the unique_ptr still frees the form.
    if (root->OpenForm(outcome.form.get(), UI::ColorFromWord(kMaskWord), false)) outcome.form.release();
    return;
  }
  root->ShowToast(outcome.toast);
}

VersionOutcome UpdateTask::Decide(const std::string& space) const {
  if (!asked_) {
    VersionOutcome out;
    out.toast = kNoUpdateHost;
    return out;
  }
  return DecideVersion(http_->status, body_, running_, space);
}

// root is kept as a plain pointer and used in Complete, so it must outlive the task.
DownLoadTask::DownLoadTask(std::string documentJson, Velmar::uiRoot* root)
    : http_(std::make_unique<Velmar::RawHttp>(kTimeoutS)), document_(std::move(documentJson)), root_(root) {}
DownLoadTask::~DownLoadTask() = default;

void DownLoadTask::Cancel() { http_->cancel.store(true); }

bool DownLoadTask::IsCancelled() const { return http_->cancel.load(); }

bool DownloadSource(const std::string& documentJson, uint16_t port, Velmar::ServerAddress& host, std::string& path,
                    std::string& why) {
  // This default covers unreadable text and missing or non-text members; the two refusals below
  // replace it. It is also left in why on success, so why has meaning only after false.
  why = "the version document names no host and path";
  nlohmann::json doc;
  std::string unread;
  Velmar::ReadBoundedJson(documentJson, doc, unread);  // discarded unless read: no member found
  if (!doc.is_object()) return false;
  const auto h = doc.find("host");
  const auto p = doc.find("path");
  if (h == doc.end() || p == doc.end() || !h->is_string() || !p->is_string()) return false;
  const std::string& hostText = h->get_ref<const std::string&>();
  std::string hostWhy;
  if (!Velmar::ServerAddress::FromHost(hostText, port, host, hostWhy)) {
    why =
        "the download host " + Velmar::QuotedForLog(hostText) + " named by the version document is refused: " + hostWhy;
    return false;
  }
  const std::string& pathText = p->get_ref<const std::string&>();
  if (const std::string_view refusal = Velmar::RequestPathRefusal(pathText); !refusal.empty()) {
    // FromHost has already filled in host, so it is emptied again: a refused path must not leave
    // the caller a usable address.
    host = Velmar::ServerAddress{};
    why = "the download path " + Velmar::QuotedForLog(pathText) +
          " named by the version document is refused: " + std::string(refusal);
    return false;
  }
  // path is written only on success, once both members have been accepted.
  path = pathText;
  return true;
}

// The source is checked first, then the temporary file is begun, and only then is the request
// made. An early return leaves checked_ false, so Install refuses and passes on why_.
void DownLoadTask::Run() {
  const UpdateHost& endpoint = UpdateEndpoint();
  Velmar::ServerAddress source;
  std::string path;
  // Nothing is asked of a host or path the rule refuses.
  if (!DownloadSource(document_, endpoint.port, source, path, why_)) return;
  // The override folder is for callers that set one; otherwise the running program's own folder is
  // used.
  const std::string folder = UpdateProgramFolder().empty() ? Velmar::g_programFolder : UpdateProgramFolder();
  if (!download_.Begin(folder, why_)) return;
  http_->host = source.host;
  http_->path = path;
  http_->port = endpoint.port;
  http_->tls = endpoint.tls;
  http_->requestHeaders["Host"] = Velmar::HostHeaderValue(http_->host, http_->port, http_->tls);
  http_->maxBodyBytes = kMaxUpdateBytes;
  http_->deadline = kProgramDownloadDeadline;
  // Written to the disk as it arrives; the body of another status is an
  // error page, never the program.
  http_->OnBody = [this](Velmar::HttpCli& h, const uint8_t* data, uint32_t count) {
    // When Take reports failure the request is cancelled, so the rest of a large program is not
    // fetched for nothing.
    if (h.status == 200 && !download_.Take(data, count)) h.cancel.store(true);
  };
  Velmar::SourceWatch& watch = UpdateDownloadWatch();
  Velmar::FollowRequest(watch, *http_);
  http_->OnError = [&watch](Velmar::HttpCli& h) { Velmar::SayRequestFailed(watch, h, "new program"); };
  http_->Perform();
  http_->OnError = nullptr;
  // Both handlers are dropped once Perform returns, as they hold references to the watch and to
  // this task.
  http_->OnBody = nullptr;
  if (http_->failure.empty()) {
    Velmar::SayAnswered(watch,
                        http_->status == 200 ? std::string() : Velmar::StatusRefusal("new program", http_->status));
  }
  // Checked here, on the worker: reading a large program back takes time
  // the UI thread has not. A request that failed is no complete answer.
  const int32_t status = http_->failure.empty() ? http_->status : -1;
  // A transfer that breaks off after a 200 header is passed on as -1, so its partial file cannot
  // count as a complete answer. The announced length and the document go along for comparison, and
  // only a true result lets Install go ahead.
  checked_ = download_.Check(status, http_->contentLength, document_, UpdatePublicKey(), why_);
}

void DownLoadTask::Complete() {
  std::string why;
  // The new program is put in place before the restart is offered, so declining the restart does
  // not undo the installation.
  if (!Install(why)) {
    Velmar::LogLine("update not installed: " + why);
    Toast(kSaveFailed);
    return;
  }
  OfferRestart(root_);
}

bool DownLoadTask::Install(std::string& why) {
  if (!checked_) {
    why = why_;
    return false;
  }
  // Cleared before the attempt, so one check allows one installation: a second call is refused
  // even if PutInPlace failed the first time.
  checked_ = false;
  return download_.PutInPlace(why);
}

bool PostVersionCheck() {
  // The start-up check stays silent without a host, whereas an UpdateTask posted directly would
  // show the toast saying that none is set.
  if (UpdateEndpoint().host.empty()) return false;
  return Velmar::TaskManager::Instance().Post(std::make_unique<UpdateTask>(Velmar::GetProgramVersion()));
}

void InstallDownloadStarter() {
  UI::VersionDownloadStarter() = [](const nlohmann::json& version, Velmar::uiRoot& root) {
    // dump gives the task its own copy of the document, so it does not depend on the caller's JSON
    // object while it waits for a worker.
    Velmar::TaskManager::Instance().Post(std::make_unique<DownLoadTask>(version.dump(), &root));
  };
}

}  // namespace PPU
