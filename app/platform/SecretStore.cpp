#include "app/platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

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
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
    prepare(*job, key);
    job->setBinaryData(QByteArray::fromStdString(secret));
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
      done(finished->error() == QKeychain::NoError);
    });
    job->start();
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
