#include "app/platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QObject>

#include "core/json/reader.h"

namespace platform {

namespace secret_store {

class Desktop : public SecretStore {
 public:
  void read(const std::string& service, const std::string& key,
            std::function<void(std::optional<std::string>)> done) override {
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
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
    prepare(*job, key);
    job->setBinaryData(QByteArray::fromStdString(secret));
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
      done(finished->error() == QKeychain::NoError);
    });
    job->start();
  }
  void remove(const std::string& service, const std::string& key, std::function<void(bool)> done) override {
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
