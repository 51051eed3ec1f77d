// The maker's service as app/tests/fake_service.py on 127.0.0.1, for the tests of its clients.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include "core/json/reader.h"

namespace apptest {

using core::json::Value;

// Waits for `done`, running the loop. The default ceiling is far above the slowest wait seen
// (beside other tests on busy cores with memory nearly full, single cases ran 150-176 s); an
// answer ends the wait at once, so only a failing test spends it.
inline bool waitUntil(const std::function<bool()>& done, int seconds = 240) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// The maker's service as app/tests/fake_service.py on 127.0.0.1.
class FakeService {
 public:
  explicit FakeService(const QStringList& tls = {}) {
    QStringList args{VOVA_SOURCE_DIR "/app/tests/fake_service.py", "--token", "tok-1"};
    if (!tls.isEmpty()) args << "--cert" << tls[0] << "--key" << tls[1];
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", args);
    if (process_.waitForReadyRead(20000)) port = process_.readLine().trimmed().toInt();
    base = QStringLiteral("%1://127.0.0.1:%2").arg(tls.isEmpty() ? "http" : "https").arg(port);
  }
  ~FakeService() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
  }
  Value state() { return exchange("GET", "/_fake/state", {}); }
  void put(const QString& path, const std::string& json) { exchange("PUT", path, json); }
  Value get(const QString& path) { return exchange("GET", path, {}); }
  Value post(const QString& path, const std::string& json) { return exchange("POST", path, json); }
  size_t requests() { return state()["log"].items().size(); }
  // From now on every request is redirected to a second loopback port (another origin) with
  // `status`; what reached that port, as {path, authorization}, is in `elsewhere()`.
  void redirectElsewhere(int status = 302) {
    exchange("PUT", "/_fake/redirect", "{\"status\":" + std::to_string(status) + "}");
  }
  std::vector<Value> elsewhere() { return state()["stranger"].items(); }

  int port = 0;
  QString base;

 private:
  Value exchange(const QByteArray& method, const QString& path, const std::string& body) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network_.sendCustomRequest(request, method, QByteArray::fromStdString(body));
    waitUntil([reply] { return reply->isFinished(); });
    auto parsed = core::json::parse(reply->readAll().toStdString());
    reply->deleteLater();
    return parsed ? *parsed : Value();
  }
  QProcess process_;
  QNetworkAccessManager network_;
};

// A throwaway certificate authority in `folder` (ca.pem) and a certificate for 127.0.0.1 signed
// by it (server.pem, server.key); false when openssl fails.
inline bool throwawayAuthority(const QString& folder) {
  auto run = [&](const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("openssl", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  };
  QFile ext(folder + "/ext.cnf");
  if (!ext.open(QIODevice::WriteOnly)) return false;
  ext.write("subjectAltName=IP:127.0.0.1\n");
  ext.close();
  return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
              "1", "-subj", "/CN=Throwaway test authority"}) &&
         run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
              "/CN=127.0.0.1"}) &&
         run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
              "-out", "server.pem", "-days", "1", "-extfile", "ext.cnf"});
}

// A throwaway authority trusted by this process's TLS while it lives, and the certificate and key
// for 127.0.0.1 it signed, to hand the fake service.
class TrustedAuthority {
 public:
  TrustedAuthority() : previous_(QSslConfiguration::defaultConfiguration()) {
    made = throwawayAuthority(dir_.path());
    QSslConfiguration trusting = previous_;
    trusting.addCaCertificates(dir_.path() + "/ca.pem");
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(previous_); }
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;
  QStringList server() const { return {dir_.path() + "/server.pem", dir_.path() + "/server.key"}; }
  // The trust as it was before, for a while.
  QSslConfiguration untrusting() const { return previous_; }

  bool made = false;

 private:
  QTemporaryDir dir_;
  QSslConfiguration previous_;
};

}  // namespace apptest
