// Readwise and Zotero as app/tests/outside_fake.py on 127.0.0.1, answering what a test queues.
#pragma once

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <string>

#include "app/tests/fake_service.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace apptest {

// Owns the server process for as long as the object lives. Its calls block until the server has
// answered, and a Qt application must exist first, since the replies arrive through the event
// loop.
class OutsideFake {
 public:
  // The script's first line of output is its port. If none comes within 20 s, port stays 0.
  OutsideFake() {
    process_.start("/usr/bin/python3", {VOVA_SOURCE_DIR "/app/tests/outside_fake.py"});
    if (process_.waitForReadyRead(20000)) port = process_.readLine().trimmed().toInt();
    base = QStringLiteral("http://127.0.0.1:%1").arg(port).toStdString();
  }
  // Closes the script's input and gives it 5 s to end before killing it; the last wait keeps
  // QProcess from being destroyed while its process runs.
  ~OutsideFake() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
  }
  // Queues answers: {"GET /api/v2/auth/": [{"status": 204}]}.
  void queue(const std::string& json) { exchange("PUT", "/_fake/answers", json); }
  // Forgets the log and every queued answer.
  void clear() { exchange("DELETE", "/_fake/log", {}); }
  core::json::Array log() { return exchange("GET", "/_fake/log", {})["log"].items(); }

  int port = 0;
  std::string base;

 private:
  core::json::Value exchange(const QByteArray& method, const QString& path, const std::string& body) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network_.sendCustomRequest(request, method, QByteArray::fromStdString(body));
    waitUntil([reply] { return reply->isFinished(); });
    // A body that doesn't parse comes back as an empty value.
    auto parsed = core::json::parse(reply->readAll().toStdString());
    reply->deleteLater();
    return parsed ? *parsed : core::json::Value();
  }
  QProcess process_;
  QNetworkAccessManager network_;
};

}  // namespace apptest
