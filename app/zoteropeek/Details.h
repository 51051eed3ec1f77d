// What the Zotero peek knows and does apart from its view: the card's copy, what Zotero answered
// and where the details come from, asking Zotero once, copying the citation, the words to stick
// and where a clicked link goes. It reports through the closures of the viewer it belongs to.
// Main thread; answers that come after it is gone are dropped.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/canvasservices/Viewers.h"
#include "app/zoteropeek/PeekPage.h"

namespace services {
struct Outside;
}

namespace zoteropeek {

// Zotero as the peek reaches it: the application's client, or a fake.
class Source {
 public:
  virtual ~Source() = default;
  virtual void item(const std::string& key,
                    std::function<void(zotero::Result<std::optional<zotero::Item>>)> done) = 0;
  virtual void children(const std::string& key,
                        std::function<void(zotero::Result<std::vector<zotero::Child>>)> done) = 0;
  virtual void around(const std::optional<core::cite::Record>& record,
                      std::function<void(zotero::Around)> done) = 0;
  virtual void citation(const std::string& key, const std::string& style,
                        std::function<void(std::optional<service::ZoteroCited>)> done) = 0;
  virtual std::string message(const zotero::Problem& problem) const = 0;
  // The citation style chosen in the settings.
  virtual zotero::Style style() const = 0;
};

// Zotero through the application's client; once the clients are gone nothing answers.
std::shared_ptr<Source> clientSource(std::weak_ptr<services::Outside> outside);

// What the application lends every peek; set by the controller at start. Without a source the
// peek asks nothing and cites in plain words.
struct Reach {
  std::shared_ptr<Source> zotero;
  std::string doiResolver = "https://doi.org/";
  // Opens a link in another application; the desktop's when unset.
  std::function<void(const std::string&)> openOutside;
  // The sheet an open link names; the installed workspaces' when unset.
  std::function<std::optional<std::string>(const std::string& link)> sheetTitle;
};
Reach& reach();

class Details {
 public:
  // `owner` is the viewer whose closures hear what happens; it outlives this.
  Details(canvas::viewers::ZoteroPeek& owner, const sheets::Card& card, bool hasPDF, Reach reach);
  ~Details();

  // Renders, then asks Zotero when `ask` holds and the card has a key.
  void start(bool ask);

  const sheets::Card& card() const { return card_; }
  const Status& status() const { return status_; }
  std::string page() const;
  // Called with the page and the title for the bar at every change.
  std::function<void(const std::string& html, const std::string& title)> onRender;

  void copyCitation();
  // The answer of the page's selection script: its text trimmed, anything else no words.
  void stickWords(const QVariant& answer);
  void showInZotero();
  // A link clicked on the page, already cancelled there.
  void linkClicked(const std::string& address);

 private:
  void render();
  void askZotero();
  void takeFresh(const std::optional<zotero::Item>& item, std::vector<zotero::Child> children,
                 zotero::Around around);

  canvas::viewers::ZoteroPeek& owner_;
  sheets::Card card_;
  bool hasPDF_;
  Reach reach_;
  std::vector<zotero::Child> children_;
  zotero::Around around_;
  Status status_;
  std::shared_ptr<Details*> self_ = std::make_shared<Details*>(this);
};

}  // namespace zoteropeek
