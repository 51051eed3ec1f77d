// The maker's service as app/tests/fake_service.py on 127.0.0.1, for the tests of its clients.
#pragma once

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <functional>

#include "core/json/reader.h"

namespace apptest {

using core::json::Value;

inline bool waitUntil(const std::function<bool()>& done, int seconds = 30) {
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
  size_t requests() { return state()["log"].items().size(); }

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

}  // namespace apptest
