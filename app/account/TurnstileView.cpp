/*
 * Builds a web view on the service's captcha page and carries the tokens it posts to a C++
 * callback. A script injected into the page defines the handler the page posts to, and a web
 * channel links that to a `Handler` object on this side. Channel, script and page are put together
 * before the load starts, since the script must be in place when the document is created.
 */
#include "app/account/TurnstileView.h"

#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/account/WebAddress.h"
#include "app/cards/SharedContext.h"

namespace account {

namespace turnstile_view {

// What the page's script reaches as the handler's postMessage.
class Handler : public QObject {
  Q_OBJECT

 public:
  Handler(std::function<void(const std::string&)> passed, QObject* parent)
      : QObject(parent), passed_(std::move(passed)) {}
  Q_INVOKABLE void postMessage(const QVariant& body) {
    // The page can post any JavaScript value, so anything but a non-empty string is dropped
    // without an answer.
    if (body.typeId() != QMetaType::QString) return;
    const QString token = body.toString();
    if (!token.isEmpty() && passed_) passed_(token.toStdString());
  }

 private:
  std::function<void(const std::string&)> passed_;
};

// Posts made before the channel is up wait in order and go once it is.
constexpr const char* kBridge = R"(
(function () {
  var queue = [], handler = null;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.turnstile = {
    postMessage: function (body) { if (handler) handler.postMessage(body); else queue.push(body); }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    handler = channel.objects.turnstile;
    queue.forEach(function (body) { handler.postMessage(body); });
    queue = [];
  });
})();
)";

}  // namespace turnstile_view

QWidget* makeTurnstile(const QUrl& host, QWidget* parent, std::function<void(const std::string&)> passed) {
  auto* view = new QWebEngineView(parent);
  // Off the record and apart from the card viewers' profile: nothing of the captcha is kept.
  auto* profile = cards::newWebProfile(view);
  auto* page = new QWebEnginePage(profile, view);
  page->setBackgroundColor(Qt::transparent);
  auto* channel = new QWebChannel(page);
  // The name must match the `channel.objects.turnstile` that the bridge reads. Handler, channel
  // and page hang on one another as Qt children up to the view, so deleting the view frees them.
  channel->registerObject("turnstile", new turnstile_view::Handler(std::move(passed), channel));
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  QFile library(":/qtwebchannel/qwebchannel.js");
  QWebEngineScript bridge;
  bridge.setName("turnstile");
  bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bridge.setWorldId(QWebEngineScript::MainWorld);
  bridge.setRunsOnSubFrames(false);
  // The channel library goes first because the bridge calls the `QWebChannel` it defines.
  bridge.setSourceCode(
      (library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString()) +
      turnstile_view::kBridge);
  page->scripts().insert(bridge);
  view->setPage(page);
  view->setAttribute(Qt::WA_TranslucentBackground);
  view->setStyleSheet("QWebEngineView { background: transparent; }");
  // A page that hasn't come in a minute isn't coming.
  auto* deadline = new QTimer(view);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, view, &QWebEngineView::stop);
  // This fires for a failed load too, so the timer only ever stops a load still running.
  QObject::connect(view, &QWebEngineView::loadFinished, deadline, &QTimer::stop);
  deadline->start(60'000);
  view->load(serviceAddress(host, "account/turnstile"));
  return view;
}

}  // namespace account

#include "TurnstileView.moc"
