// The client of the publishing half of the maker's service: the records of the user's published
// sheets (kept in the defaults under "publishedSheets"), publishing a sheet with a progress text
// while it runs, changing a page's settings, taking it down, visitors' notes, and putting a page
// that keeps up with its sheet up again after each save. The core builds every request and reads
// every answer; this only sends, receives and keeps state. Main thread; operations answer
// through callbacks, possibly later, and read the state again when they resume.
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/sheets/Sheet.h"
#include "app/webservice/VovadavareWeb.h"
#include "service/publishing.h"

class QNetworkAccessManager;

namespace platform {
class Clock;
}
namespace shell {
class Defaults;
}

namespace account {

class Session;

// A failure for the user: a short machine word and the sentence shown.
struct Problem {
  std::string code;
  std::string message;
  bool operator==(const Problem&) const = default;
};

// The choices a publish or a change of settings sends. `password` none keeps the page's own;
// `live` stays here; `pdfs` goes to the page builder.
struct WebSettings {
  core::publish::PublishVisibility visibility = core::publish::PublishVisibility::Unlisted;
  std::optional<std::string> password;
  bool notes = false;
  bool mark = true;
  bool live = true;
  bool pdfs = false;
};

// The sheet to publish and the folder its files are kept in.
struct SheetToPublish {
  sheets::Sheet sheet;
  std::string folder;
};

class WebClient : public QObject, public shell::VovadavareWeb {
  Q_OBJECT

 public:
  using Finished = std::function<void(std::optional<Problem>)>;
  // Builds a sheet's board: none when nothing on it can be published.
  using PageBuilder = std::function<void(const SheetToPublish&, const std::string& title, bool pdfs,
                                         std::function<void(std::optional<service::PublishMade>)>)>;
  // One exchange: the HTTP status (0: no answer) and the body.
  struct Answer {
    uint16_t status = 0;
    std::string body;
    bool insecure = false;  // refused before sending: the address may not carry the token
  };

  // `clock` times the republishes after saves.
  WebClient(shell::Defaults& defaults, std::shared_ptr<Session> session, platform::Clock& clock,
            QObject* parent = nullptr);
  ~WebClient() override;

  std::map<core::Uuid, std::string> progress;  // while a sheet's publish runs
  std::optional<std::string> givenToken;       // takes the session's place
  bool reaches = true;                         // false: nothing is sent at all
  PageBuilder buildPage;

  // The service's base address, read from the defaults at each call.
  QUrl host() const;
  shell::Defaults& defaults() const { return defaults_; }
  // Whether someone is signed in: a given token or a loaded session.
  bool signedIn() const;
  // Runs `ready` once the stored session has been read.
  void whenSessionKnown(std::function<void()> ready);
  void send(const service::PublishRequest& request, std::optional<std::string> bytes,
            std::function<void(Answer)> done);

  void refresh(std::function<void()> done = {}) override;
  void forget();
  void publish(const SheetToPublish& sheet, const std::string& title, const WebSettings& settings,
               Finished done);
  // Publishes a page that keeps up with its sheet `delay` seconds from now, unless another save
  // comes first.
  void keepUp(const SheetToPublish& sheet, const std::string& title, double delay);
  void saveSettings(const core::Uuid& sheet, const std::string& title, const WebSettings& settings,
                    Finished done);
  void unpublish(const core::Uuid& sheet, Finished done);
  void fetchNotes(const core::Uuid& sheet,
                  std::function<void(std::vector<shell::VisitorNote>)> done) override;
  // One note by id, or every note of the page.
  void removeNotes(const std::optional<std::string>& note, const core::Uuid& sheet, Finished done);
  void removeNote(const std::string& note, const core::Uuid& sheet, std::function<void(bool)> done) override;
  // Republishes a page that keeps up with its sheet 8 seconds after the last save, under its title.
  void sheetSaved(const sheets::Sheet& sheet, const std::string& folder) override;
  void setLive(bool on, const core::Uuid& sheet);
  // The user's public page and its address, each none when the service holds none.
  using SiteAnswer = std::function<void(std::optional<Problem>, std::optional<service::PublishSite>,
                                        std::optional<std::string> url)>;
  void site(SiteAnswer done);
  void saveSite(const service::PublishSite& site, SiteAnswer done);
  void removeSite(Finished done);
  // Connects an own domain (`SetDomain`) or asks how it stands (`CheckDomain`).
  void domain(const service::PublishAction& action,
              std::function<void(std::optional<Problem>, service::PublishDomain)> done);
  void removeDomain(Finished done);

  // Whether a republish of the sheet is waiting.
  bool republishWaiting(const core::Uuid& sheet) const;

  // The cache's JSON text of `sheets`, and the map read back from one (none unless all of it reads).
  static std::string cacheText(const std::map<core::Uuid, PublishedSheet>& sheets);
  static std::optional<std::map<core::Uuid, PublishedSheet>> readCache(std::string_view text);

 Q_SIGNALS:
  // `sheets`, `progress` or `notes` changed, or someone signed in or out.
  void changed();

 private:
  void perform(const service::PublishAction& action,
               std::function<void(service::PublishOutcome, bool insecure)> done);
  void saveCache();
  void setProgress(const core::Uuid& sheet, std::optional<std::string> text);
  // A publish whose exchanges all fail once `stop` is set, as a cancelled republish's do.
  void publish(const SheetToPublish& sheet, const std::string& title, const WebSettings& settings,
               Finished done, std::shared_ptr<const bool> stop);
  void runSteps(const core::Uuid& sheet, std::shared_ptr<service::PublishSteps> steps, WebSettings settings,
                Finished done, std::shared_ptr<const bool> stop);
  void cancelRepublish(const core::Uuid& sheet);

  shell::Defaults& defaults_;
  std::shared_ptr<Session> session_;
  platform::Clock& clock_;
  QNetworkAccessManager* network_;
  std::map<core::Uuid, int> republish_;                       // clock tokens of waiting republishes
  std::map<core::Uuid, std::shared_ptr<bool>> republishing_;  // stop flags of republishes under way
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The problem of a refused address.
Problem insecureProblem();
Problem offlineProblem();

}  // namespace account
