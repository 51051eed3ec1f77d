#include "app/telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVersionNumber>
#include <cctype>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/platform/CrashHandler.h"
#include "app/platform/Desktop.h"
#include "app/storedsettings/Defaults.h"
#include "app/threads/Handoff.h"
#include "app/version/Version.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/store/files.h"

namespace shell {
namespace {

constexpr double kTick = 60;
constexpr int kTimeoutMs = 30000;
constexpr qint64 kMaxReport = 4 * 1024 * 1024;

TelemetryClient* installedClient = nullptr;

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

bool travels(const core::json::Value& v) {
  if (v.kind() == core::json::Value::Kind::Double) return std::isfinite(v.double_unchecked());
  if (const auto* a = v.if_array()) {
    for (const auto& e : *a)
      if (!travels(e)) return false;
  }
  if (const auto* o = v.if_object()) {
    for (const auto& [key, e] : *o)
      if (!travels(e)) return false;
  }
  return true;
}

// Posts go only where nobody can read them on the way: https, or http that stays on this machine.
bool safeEndpoint(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == "https") return true;
  if (url.scheme() != "http") return false;
  QString host = url.host();
  return host == "localhost" || QHostAddress(host).isLoopback();
}

std::string osVersion() {
  auto version = QVersionNumber::fromString(QSysInfo::kernelVersion());
  return QString("%1.%2").arg(version.majorVersion()).arg(version.minorVersion()).toStdString();
}

}  // namespace

TelemetrySetup TelemetrySetup::forApp(std::string defaultsPath, std::string dataFolder) {
  return {std::move(defaultsPath), std::move(dataFolder), appVersion(), appBuild(), {}};
}

std::string telemetryProperties(const core::json::Object& properties) {
  core::json::Value value(properties);
  return travels(value) ? core::json::to_text(value, core::json::Layout::Compact) : "{}";
}

// Everything below runs on the telemetry thread: the queue, the send state and the defaults.
class TelemetryWork : public QObject {
 public:
  TelemetryWork(TelemetrySetup setup) : setup_(std::move(setup)) {}

  void begin() {
    if (started_) return;
    started_ = true;
    defaults_ = std::make_unique<Defaults>(setup_.defaultsPath);
    net_ = std::make_unique<QNetworkAccessManager>();
    queue_ = isOn() ? readQueue() : std::vector<std::string>{};
    auto install = defaults_->text("analyticsInstall");
    if (!install) defaults_->setText("analyticsInstall", newId());
    const std::string& version = setup_.version;
    const std::string& build = setup_.build;
    auto oldVersion = defaults_->text("analyticsVersion");
    auto oldBuild = defaults_->text("analyticsBuild");
    if (!install) {
      record("Application Installed", {{"version", version}, {"build", build}});
    } else if (oldBuild != build || oldVersion != version) {
      record("Application Updated", {{"version", version},
                                     {"build", build},
                                     {"previous_version", oldVersion.value_or("")},
                                     {"previous_build", oldBuild.value_or("")}});
    }
    defaults_->setText("analyticsVersion", version);
    defaults_->setText("analyticsBuild", build);
    record("Application Opened", {{"from_background", false}});
    reportCrashes();
    defaults_->sync();
    flush();
  }

  void record(std::string_view name, const core::json::Object& properties) {
    if (!ready() || !isOn()) return;
    auto context = this->context();
    if (!context) return;
    auto text = service::analytics_event(name, telemetryProperties(properties), *context, nowMs(), newId());
    if (!text) return;
    enqueue(std::move(*text));
    // Without a place to send to, a full batch waits for the minute's flush: rewriting the whole
    // queue file at every event would cost far more than the event.
    if (queue_.size() >= limits_.batch_size && endpoint()) flush();
  }

  void recordError(std::string_view type, std::string_view message,
                   const std::vector<service::AnalyticsFrame>& frames, bool handled,
                   const core::json::Object& properties) {
    if (!ready() || !isOn()) return;
    auto context = this->context();
    if (!context) return;
    enqueue(service::error_report(type, message, frames, telemetryProperties(properties), *context, newId(),
                                  handled, nowMs()));
  }

  void flush() {
    if (!ready()) return;
    if (dirty_) save();
    if (inFlight_ || queue_.empty()) return;
    auto to = endpoint();
    if (!to) return;
    auto& [token, url] = *to;
    std::vector<std::string> batch(
        queue_.begin(),
        queue_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(queue_.size(), limits_.batch_size)));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(kTimeoutMs);
    if (!setup_.extraCertificates.isEmpty()) {
      auto ssl = QSslConfiguration::defaultConfiguration();
      auto trusted = ssl.caCertificates();
      trusted.append(QSslCertificate::fromData(setup_.extraCertificates, QSsl::Pem));
      ssl.setCaCertificates(trusted);
      request.setSslConfiguration(ssl);
    }
    auto body = service::analytics_batch(token, batch);
    inFlight_ = true;
    QNetworkReply* reply = net_->post(request, QByteArray::fromStdString(body));
    connect(reply, &QNetworkReply::finished, this, [this, reply, batch = std::move(batch)] {
      reply->deleteLater();
      QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      int code = status.isValid() ? status.toInt() : 0;
      sent(code >= 200 && code <= 299, batch);
    });
  }

  // Whether the minute's flush has anything left to do: a queue to write or to send.
  bool wantsTick() const { return ready() && (dirty_ || inFlight_ || (!queue_.empty() && endpoint())); }

  void save() {
    dirty_ = false;
    if (!ready()) return;
    // Nothing queued and nothing kept: a quit with sharing off leaves no file behind.
    if (queue_.empty() && !QFile::exists(queueFile())) return;
    core::json::Array texts(queue_.begin(), queue_.end());
    // Put in place of whatever stands there, never written through a link.
    core::store::write_file(
        queueFile().toStdString(),
        core::json::to_text(core::json::Value(std::move(texts)), core::json::Layout::Compact));
  }

  void drop() {
    queue_.clear();
    if (ready()) QFile::remove(queueFile());
    dirty_ = false;
  }

  std::vector<std::string> queue_;

 private:
  // Each report an earlier run's crash left becomes one error report, and goes either way.
  void reportCrashes() {
    QDir folder(QString::fromStdString(setup_.dataFolder) + "/Analytics");
    for (const QString& name : folder.entryList({"crash-*.report"}, QDir::Files | QDir::System)) {
      QString path = folder.filePath(name);
      // Read as a plain file only: a pipe or a link of that name must not hold this thread.
      std::optional<platform::CrashReport> report;
      if (auto bytes = core::store::read_plain(path.toStdString(), size_t(kMaxReport)); bytes && *bytes)
        report = platform::readCrashReport(**bytes);
      QFile::remove(path);
      if (report)
        recordError(platform::crashSignalName(report->signal), "", platform::crashFrames(*report), false,
                    {{"crashed_version", report->version}});
    }
  }

  bool ready() const { return defaults_ != nullptr; }
  bool isOn() const { return defaults_->boolean("analyticsOn").value_or(false); }

  // The token and the address a batch goes to; none while either is missing or unsafe.
  std::optional<std::pair<std::string, QUrl>> endpoint() const {
    auto token = defaults_->text("analyticsToken");
    if (token) *token = QString::fromStdString(*token).trimmed().toStdString();
    if (!token || token->empty()) return std::nullopt;
    QUrl url(QString::fromStdString(defaults_->text("analyticsURL").value_or(limits_.url)));
    if (!safeEndpoint(url)) return std::nullopt;
    return std::pair{*token, url};
  }

  std::optional<service::AnalyticsContext> context() const {
    auto install = defaults_->text("analyticsInstall");
    if (!install) return std::nullopt;
    return service::AnalyticsContext{*install,     session_, "Vovadavare", setup_.version,
                                     setup_.build, "Linux",  os_,          "Desktop"};
  }

  static int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  void enqueue(std::string text) {
    queue_.push_back(std::move(text));
    if (queue_.size() > limits_.queue_limit)
      queue_.erase(queue_.begin(),
                   queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - limits_.queue_limit));
    dirty_ = true;
  }

  void sent(bool ok, const std::vector<std::string>& batch) {
    inFlight_ = false;
    if (!ok) return;
    std::erase_if(queue_, [&](const std::string& t) {
      return std::find(batch.begin(), batch.end(), t) != batch.end();
    });
    dirty_ = true;
    save();
    if (queue_.size() >= limits_.batch_size) flush();
  }

  QString queueFile() {
    if (queuePath_.isEmpty()) {
      QDir folder(QString::fromStdString(setup_.dataFolder) + "/Analytics");
      folder.mkpath(".");
      queuePath_ = folder.filePath("queue.json");
    }
    return queuePath_;
  }

  std::vector<std::string> readQueue() {
    // The file is ours and bounded by the queue's limit; a far larger one is not worth reading, and
    // a pipe or a link of its name is not read at all.
    auto bytes = core::store::read_plain(queueFile().toStdString(), size_t(64) << 20);
    if (!bytes || !*bytes) return {};
    auto parsed = core::json::parse(**bytes);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> texts;
    for (const auto& item : parsed->items()) {
      if (!item.is_string()) return {};
      texts.push_back(*item.if_string());
    }
    return texts;
  }

  TelemetrySetup setup_;
  service::AnalyticsLimits limits_ = service::analytics_limits();
  std::string session_ = newId();
  std::string os_ = osVersion();
  std::unique_ptr<Defaults> defaults_;
  std::unique_ptr<QNetworkAccessManager> net_;
  QString queuePath_;
  bool started_ = false, dirty_ = false, inFlight_ = false;
};

TelemetryClient::TelemetryClient(TelemetrySetup setup, platform::Clock& clock)
    : clock_(clock), thread_(std::make_unique<QThread>()), work_(new TelemetryWork(std::move(setup))) {
  thread_->setObjectName("Vovadavare telemetry");
  work_->moveToThread(thread_.get());
  // The network and the defaults were made on the work thread and go there, as it ends.
  connect(thread_.get(), &QThread::finished, work_, &QObject::deleteLater);
  thread_->start();
}

TelemetryClient::~TelemetryClient() {
  if (timer_) clock_.cancel(*timer_);
  thread_->quit();
  thread_->wait();
}

void TelemetryClient::start() {
  threads::post(work_, [w = work_] { w->begin(); });
  if (!timer_) tick();
  // A unique connection cannot be asked of a lambda: Qt refuses it and nothing would save at quit.
  if (auto* app = QCoreApplication::instance(); app && !quitSave_)
    quitSave_ = connect(app, &QCoreApplication::aboutToQuit, this, [this] { save(); });
}

void TelemetryClient::tick() {
  // The minute's flush runs only while it has something to do, so an idle app sleeps: each event
  // starts it again.
  timer_ = clock_.after(kTick, [this] {
    timer_.reset();
    threads::post(work_, [this, w = work_] {
      w->flush();
      if (w->wantsTick())
        threads::invoke(this, [this] {
          if (!timer_) tick();
        });
    });
  });
}

void TelemetryClient::send(std::string_view name, const core::json::Object& properties) {
  threads::post(work_, [w = work_, name = std::string(name), properties] { w->record(name, properties); });
  // Events may come from any thread; the timer is the application thread's.
  threads::invoke(this, [this] {
    if (!timer_) tick();
  });
}

void TelemetryClient::sendError(std::string_view type, std::string_view message,
                                std::vector<service::AnalyticsFrame> frames, bool handled,
                                const core::json::Object& properties) {
  threads::post(
      work_, [w = work_, type = std::string(type), message = std::string(message), frames = std::move(frames),
              handled, properties] { w->recordError(type, message, frames, handled, properties); });
  // Events may come from any thread; the timer is the application thread's.
  threads::invoke(this, [this] {
    if (!timer_) tick();
  });
}

void TelemetryClient::dropQueue() {
  threads::post(work_, [w = work_] { w->drop(); });
}

void TelemetryClient::save() {
  threads::postAndWait(work_, [w = work_] { w->save(); });
}

void TelemetryClient::settle() {
  threads::postAndWait(work_, [] {});
}

std::vector<std::string> TelemetryClient::queued() {
  std::vector<std::string> copy;
  threads::postAndWait(work_, [&copy, w = work_] { copy = w->queue_; });
  return copy;
}

void Telemetry::start() {
  if (installedClient) installedClient->start();
}

void Telemetry::send(std::string_view event, const Properties& properties) {
  if (heard) heard(event, properties);
  if (installedClient) installedClient->send(event, properties);
}

void Telemetry::sendError(std::string_view type, std::string_view message, bool handled,
                          const Properties& properties) {
  if (heardError) heardError(type, properties);
  if (installedClient) installedClient->sendError(type, message, {}, handled, properties);
}

std::string Telemetry::value(std::string_view raw) {
  std::string s(raw);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Telemetry::dropQueue() {
  if (installedClient) installedClient->dropQueue();
}

void Telemetry::install(TelemetryClient* client) { installedClient = client; }

}  // namespace shell
