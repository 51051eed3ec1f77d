#include "app/platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <vector>

#include "app/platform/SessionBus.h"
#include "core/json/reader.h"

namespace platform {

namespace secret_store {

// Until we first keep a secret none of ours can be in the store, and asking it would start the
// desktop's keyring daemon (which writes on the terminal) for nothing: a mark beside our settings
// says we have kept one. A store already running is asked anyway, for secrets kept before the mark.
QString markPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vovadavare/secrets-kept";
}

bool worthAsking() {
  if (QFileInfo::exists(markPath())) return true;
  if (!sessionBusReachable()) return false;
  auto* bus = QDBusConnection::sessionBus().interface();
  if (!bus) return false;
  for (const char* name :
       {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"})
    if (bus->isServiceRegistered(QString::fromLatin1(name))) return true;
  return false;
}

void mark() {
  QString path = markPath();
  QDir().mkpath(QFileInfo(path).path());
  int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

constexpr const char* kBus = "org.freedesktop.secrets";
constexpr const char* kRoot = "/org/freedesktop/secrets";
constexpr const char* kServiceFace = "org.freedesktop.Secret.Service";
constexpr const char* kPromptFace = "org.freedesktop.Secret.Prompt";
// How long the desktop's prompt for a new keyring's password may stay unanswered.
constexpr int kPromptMs = 5 * 60 * 1000;

void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered) {
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     answered(done->reply());
                   });
}

QString pathIn(const QDBusMessage& reply, int at) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() <= at) return {};
  return reply.arguments()[at].value<QDBusObjectPath>().path();
}

// A fresh keyring has no default collection, and the Secret Service stores nothing without
// one: it is made as desktop applications make it, under the alias "default", through the
// desktop's prompt for its password. Writes wait for it, and one asking serves them all; a
// prompt the user dismissed ends them, rather than let the keyring's library ask again.
class DefaultCollection : public QObject {
  Q_OBJECT

 public:
  // `then` learns whether the write should go on.
  static void ensure(std::function<void(bool)> then) {
    static DefaultCollection* asking = nullptr;
    if (asking) return asking->waiting_.push_back(std::move(then));
    asking = new DefaultCollection;
    asking->waiting_.push_back(std::move(then));
    asking->ask([](bool go) {
      DefaultCollection* done = std::exchange(asking, nullptr);
      for (auto& waiting : std::exchange(done->waiting_, {})) waiting(go);
      done->deleteLater();
    });
  }

 private Q_SLOTS:
  void completed(bool dismissed, const QDBusVariant&) { finish(!dismissed); }

 private:
  std::vector<std::function<void(bool)>> waiting_;
  std::function<void(bool)> over_;

  void finish(bool go) {
    if (auto over = std::exchange(over_, nullptr)) over(go);
  }

  void ask(std::function<void(bool)> over) {
    over_ = std::move(over);
    auto alias = QDBusMessage::createMethodCall(kBus, kRoot, kServiceFace, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    // Only a Secret Service already running is asked; none running is for the write to find.
    alias.setAutoStartService(false);
    call(alias, [this](const QDBusMessage& reply) {
      // No Secret Service, or a default collection already: the write itself finds out.
      if (pathIn(reply, 0) != QLatin1String("/")) return finish(true);
      auto create =
          QDBusMessage::createMethodCall(kBus, kRoot, kServiceFace, QStringLiteral("CreateCollection"));
      QVariantMap properties{
          {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
      create << properties << QStringLiteral("default");
      call(create, [this](const QDBusMessage& made) {
        const QString prompt = pathIn(made, 1);
        if (prompt.isEmpty() || prompt == QLatin1String("/")) return finish(true);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kBus, prompt, kPromptFace, QStringLiteral("Completed"), this,
                    SLOT(completed(bool, QDBusVariant)));
        QTimer::singleShot(kPromptMs, this, [this] { finish(false); });
        auto show = QDBusMessage::createMethodCall(kBus, prompt, kPromptFace, QStringLiteral("Prompt"));
        show << QString();
        call(show, [this](const QDBusMessage& shown) {
          if (shown.type() != QDBusMessage::ReplyMessage) finish(true);
        });
      });
    });
  }
};

class Desktop : public SecretStore {
 public:
  void read(const std::string& service, const std::string& key,
            std::function<void(std::optional<std::string>)> done) override {
    if (!worthAsking()) return done(std::nullopt);
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service));
    prepare(*job, key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
      auto* reading = static_cast<QKeychain::ReadPasswordJob*>(finished);
      if (reading->error() != QKeychain::NoError) return done(std::nullopt);
      std::string bytes = reading->binaryData().toStdString();
      if (!isUtf8(bytes)) return done(std::nullopt);
      done(std::move(bytes));
    });
    job->start();
  }
  void write(const std::string& service, const std::string& key, const std::string& secret,
             std::function<void(bool)> done) override {
    mark();
    DefaultCollection::ensure([service, key, secret, done = std::move(done)](bool go) mutable {
      if (!go) return done(false);
      auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
      prepare(*job, key);
      job->setBinaryData(QByteArray::fromStdString(secret));
      QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError);
      });
      job->start();
    });
  }
  void remove(const std::string& service, const std::string& key, std::function<void(bool)> done) override {
    if (!worthAsking()) return done(true);
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service));
    prepare(*job, key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
      done(finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound);
    });
    job->start();
  }

 private:
  static void prepare(QKeychain::Job& job, const std::string& key) {
    job.setKey(QString::fromStdString(key));
    job.setAutoDelete(true);
    // A secret written to a file in the clear is worse than no secret kept.
    job.setInsecureFallback(false);
  }
};

}  // namespace secret_store

std::shared_ptr<SecretStore> desktopSecrets() { return std::make_shared<secret_store::Desktop>(); }

bool isUtf8(const std::string& bytes) { return core::json::valid_utf8(bytes); }

}  // namespace platform

#include "SecretStore.moc"
