// What the publish tab shows and does for one sheet: the settings the user picks, the published
// record and upload progress read from the client each time, the trouble of the last failure, a
// short flash after a change and the stamp after a publish or a copied link. Main thread.
#pragma once

#include <QImage>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/account/WebClient.h"

namespace platform {
class Clock;
}

namespace account {

// The confirmation a publish or a copied link leaves on the export panel.
struct Stamp {
  core::Uuid id;
  std::string words;   // "PUBLISHED", "PUBLISHED AGAIN", "COPIED"
  std::string detail;  // "Public", "Unlisted", "Protected", "Its link"
  std::chrono::system_clock::time_point date;
};
// "Published Again, Unlisted": what assistive technology is told of a stamp.
std::string stampAnnouncement(const Stamp& stamp);
// "Public", "Unlisted" or "Protected".
std::string visibilityName(core::publish::PublishVisibility visibility);

class PublishModel : public QObject {
  Q_OBJECT

 public:
  // The sheet's picture for the tab, as the export panel draws it; none for an empty sheet.
  using DrawSheet = std::function<std::optional<QImage>(const sheets::Sheet&)>;
  PublishModel(WebClient& web, platform::Clock& clock, DrawSheet draw, QObject* parent = nullptr);

  SheetToPublish sheet;
  std::string title;
  std::optional<QImage> preview;
  core::publish::PublishVisibility visibility = core::publish::PublishVisibility::Unlisted;
  std::string password;
  bool notes = false, mark = true, live = true, pdfs = false;
  std::optional<Problem> trouble;
  std::optional<std::string> flash;
  bool applying = false;
  bool confirmingUnpublish = false;
  std::optional<Stamp> stamp;

  const shell::VovadavareWeb::PublishedSheet* published() const;
  std::optional<std::string> progress() const;
  std::vector<shell::VisitorNote> visitorNotes() const;
  bool needsPassword() const;
  bool hasChanges() const;
  int pdfCount() const;
  WebSettings settings() const;
  WebClient& web() { return web_; }

  void load(const SheetToPublish& sheet, const std::string& title);
  void publish();
  void saveChanges();
  void unpublish();
  // Puts the page's address on the clipboard.
  void copyLink();
  void removeNotes(const std::optional<std::string>& note);
  void setLive(bool on);
  void setPdfs(bool on);
  void showFlash(const std::string& text);
  // Tells the tab that a field it shows changed.
  void touched() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  WebClient& web_;
  platform::Clock& clock_;
  DrawSheet draw_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace account
