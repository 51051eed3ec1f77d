#include "app/cards/PageShooter.h"

#include <QBuffer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include "app/cards/SharedContext.h"
#include "app/platform/LinuxDesktop.h"

namespace cards {

PageShooter::PageShooter(platform::Clock& clock) : clock_(clock) {
  // Outside every screen, never taking the keyboard or a place among the windows.
  window_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setGeometry(-20000, -20000, 1280, 960);
}

PageShooter::~PageShooter() {
  if (timeout_) clock_.cancel(timeout_);
  delete window_;  // the view and its page before their profile
  delete profile_;
}

PageShooter& PageShooter::shared() {
  static platform::QtClock* clock = new platform::QtClock;
  static PageShooter* one = new PageShooter(*clock);
  return *one;
}

void PageShooter::shoot(const QUrl& address, std::function<void(std::optional<QByteArray>)> done) {
  done_ = std::move(done);
  const int job = ++job_;
  // No storage name: off the record, so cookies and storage go with the profile.
  profile_ = newWebProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  web_ = new QWebEngineView(window_);
  web_->setPage(new QWebEnginePage(profile_, web_));
  web_->setGeometry(0, 0, 1280, 960);
  QObject::connect(web_, &QWebEngineView::loadFinished, this, [this, job](bool ok) {
    if (job != job_) return;
    if (!ok) return finish(std::nullopt);
    clock_.after(kWait, [self = QPointer<PageShooter>(this), job] {
      if (!self || job != self->job_ || !self->web_) return;
      QImage shot = self->web_->grab().toImage();
      if (shot.isNull()) return self->finish(std::nullopt);
      shot = shot.scaledToWidth(960, Qt::SmoothTransformation);
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      if (!shot.save(&buffer, "JPEG", 80)) return self->finish(std::nullopt);
      self->finish(bytes);
    });
  });
  window_->show();
  web_->show();
  timeout_ = clock_.after(kLimit, [self = QPointer<PageShooter>(this), job] {
    if (self && job == self->job_) {
      self->timeout_ = 0;
      self->finish(std::nullopt);
    }
  });
  web_->load(address);
}

void PageShooter::finish(std::optional<QByteArray> shot) {
  if (!done_) return;
  if (timeout_) clock_.cancel(timeout_);
  timeout_ = 0;
  ++job_;  // later answers of this view find another job
  if (web_) {
    web_->stop();
    delete web_;
  }
  // The page is gone; its profile, with whatever the page stored, goes after it.
  if (profile_) profile_->deleteLater();
  profile_ = nullptr;
  window_->hide();
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(shot));
}

}  // namespace cards
