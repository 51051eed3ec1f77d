// Shots of web pages for page cards: each page loads in a fresh view with its own off-the-record
// profile, in a frameless window outside every screen, and a second after it has loaded the
// 1280 × 960 view is grabbed, scaled to 960 wide and kept as JPEG. Nothing outlives the job.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/canvasservices/CanvasServices.h"
#include "app/platform/Desktop.h"

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace cards {

class PageShooter final : public QObject, public canvas::PageShots {
 public:
  explicit PageShooter(platform::Clock& clock);
  ~PageShooter() override;
  static PageShooter& shared();

  static constexpr double kWait = 1.0, kLimit = 25.0;
  // The profile of the job under way, none between jobs.
  QWebEngineProfile* profileForChecks() const { return profile_; }

 protected:
  void shoot(const QUrl& address, std::function<void(std::optional<QByteArray>)> done) override;

 private:
  void finish(std::optional<QByteArray> shot);
  platform::Clock& clock_;
  QWidget* window_ = nullptr;
  QPointer<QWebEngineView> web_;
  QWebEngineProfile* profile_ = nullptr;
  std::function<void(std::optional<QByteArray>)> done_;
  int timeout_ = 0;
  int job_ = 0;
};

}  // namespace cards
