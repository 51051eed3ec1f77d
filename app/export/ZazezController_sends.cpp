// The controller's sends from the export panel: a sheet's sources saved into Zotero and their
// cards linked to the items that now hold them, a sheet's quotes sent to Readwise one at a time,
// and a card's page saved to Reader.
#include <QPointer>
#include <QUrl>
#include <chrono>

#include "app/canvas/CanvasView.h"
#include "app/canvas/PickedSheet.h"
#include "app/export/ClientServices.h"
#include "app/readwise/Highlights.h"
#include "app/services/Outside.h"
#include "app/shell/Sounds.h"
#include "app/shell/Telemetry.h"
#include "app/shell/ZazezController.h"

namespace shell {

namespace controller_sends {

// Strips spaces and tabs from both ends: " my tag " starts at 1 and ends at 6, so six characters
// are kept. Text made up of nothing else returns early, since substr with npos as its start would
// throw.
std::string trimmedTag(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

// Tags typed with a comma between each; blank ones dropped.
std::vector<std::string> tagsOf(const std::string& typed) {
  std::vector<std::string> tags;
  size_t start = 0;
  // The test allows start to equal the size, so the empty piece after a closing comma is read and
  // dropped like other blank ones. "a, ,b" gives "a" and "b", and an empty string gives no tags.
  while (start <= typed.size()) {
    size_t end = typed.find(',', start);
    std::string tag = trimmedTag(
        std::string_view(typed).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!tag.empty()) tags.push_back(std::move(tag));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return tags;
}

// One takes the singular and other numbers, zero included, the plural: "1 source", "0 sources", "2
// sources".
std::string count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Unicode case folding by Qt rather than an ASCII lowering, so titles with accented or non-Latin
// letters also compare equal when they differ only in case.
std::string foldedCase(const std::string& text) {
  return QString::fromStdString(text).toCaseFolded().toStdString();
}

}  // namespace controller_sends

using namespace controller_sends;

// The clients are built on the first call and kept in a shared pointer, which lets a request hold
// them past the controller's own life, as sendToReader does.
services::Outside& ZazezController::outside() {
  if (!outsideClients) {
    outsideClients = std::make_shared<services::Outside>(desktop_.defaults, desktop_.secrets, desktop_.clock);
    // Read now, so the export panel knows whether to offer Readwise when it first opens.
    if (outsideClients->readwise.isOn()) outsideClients->readwise.token([](std::optional<std::string>) {});
  }
  return *outsideClients;
}

// Saves the chosen sources in one request, then looks the new items up one by one to link their
// cards. The panel is marked busy here; the failure branch or the last step of the chain clears
// that mark.
void ZazezController::sendToZotero() {
  if (!exporter) return;
  // Kept by value because the callbacks read the list after this function has returned.
  const std::vector<exporting::Source> sources = exporter->chosen();
  if (sources.empty()) return;
  exporter->setBusy(true);
  std::vector<core::json::Object> items;
  for (const exporting::Source& source : sources) {
    // Stays null when no image on the sheet has the source's id. The source's own ready-made item
    // is then sent instead of one built from the image.
    const sheets::SheetImage* thing = nullptr;
    for (const auto& image : exporter->sheet().images)
      if (image.id == source.from) thing = &image;
    // A type picked in the panel for this source is passed on to zoteroItem; without a pick it
    // gets nullopt.
    std::optional<std::string> type;
    if (auto chosen = exporter->types().find(source.id); chosen != exporter->types().end())
      type = chosen->second;
    std::optional<core::json::Object> item =
        thing ? exporting::zoteroItem(*thing, type, exporter->origin()) : source.item;
    if (item) items.push_back(std::move(*item));
  }
  // The name shown in the stamp and the hint. "Zotero" stays when the chosen target matches none
  // of the listed ones.
  std::string collection = "Zotero";
  for (const auto& target : exporter->targets())
    if (exporter->target() == target.id) collection = target.name;
  // The pointer turns null when the controller is destroyed, so each callback tests it before
  // touching a member. The exporter is tested as well, since it can be gone while the controller
  // lives.
  QPointer<ZazezController> self(this);
  outside().connector.save(
      std::move(items), exporter->target(), tagsOf(exporter->tags()),
      [self, sources, collection](std::optional<zotero::Problem> problem) {
        if (!self || !self->exporter) return;
        auto& model = *self->exporter;
        if (problem) {
          Sounds::play("thunk", 0, 1);
          Telemetry::sendError("zotero." + zotero::telemetryValue(*problem), "", true,
                               {{"where", "zotero_send"}});
          model.showFlash(problem->kind == zotero::Problem::Kind::failed
                              ? std::string("Zotero didn't take them · try again")
                              : zotero::message(*problem, zotero::Source::app));
          // The look-up chain that would otherwise clear the busy mark isn't started on this path.
          model.setBusy(false);
          return;
        }
        Telemetry::send("exported",
                        {{"format", "zotero"}, {"to", "zotero"}, {"count", int64_t(sources.size())}});
        Sounds::play("thunk", 0, 1);
        // The stamp tells of the save alone, so it appears before the look-ups and doesn't depend
        // on their results.
        model.stamp("IN ZOTERO", count(sources.size(), "source", "sources") + " · " + collection,
                    std::chrono::system_clock::now());
        // One look-up at a time; each sent source that is more than quotes is linked to what it found.
        auto linked = std::make_shared<size_t>(0);
        auto chain = std::make_shared<std::function<void(size_t)>>();
        // The step holds itself weakly; each look-up under way holds it until the next step.
        std::weak_ptr<std::function<void(size_t)>> weak = chain;
        *chain = [self, sources, collection, linked, weak](size_t at) {
          // The lock gives this step a strong hold, which found copies into the pending look-up.
          // When the last step starts no further look-up, the final hold goes and the chain is
          // freed.
          auto step = weak.lock();
          if (!self || !self->exporter || !step) return;
          while (at < sources.size() && sources[at].onlyQuotes) ++at;
          // Reached past the last source, also when the rest held only quotes. With three sources
          // and the middle one only quotes, the steps run at 0, 2 and then end at 3.
          if (at >= sources.size()) {
            // The panel is given the sheet anew, because the linking has just changed its cards.
            // The picked part is rebuilt only if the panel was working on one.
            self->exporter->setSheet(self->canvasSheet(), self->exporter->picked()
                                                              ? canvas::pickedSheet(self->canvas_->model)
                                                              : std::nullopt);
            if (*linked > 0)
              self->showHint("In Zotero · " + collection + " · double-click a card for its details");
            self->exporter->setBusy(false);
            return;
          }
          const exporting::Source source = sources[at];
          // Takes the result of either kind of look-up. Without an item it still goes on to the
          // next source, so one miss doesn't end the chain; without the controller the chain
          // stops.
          auto found = [self, source, linked, step, at](std::optional<service::ZoteroItem> item) {
            if (!self) return;
            if (item) {
              self->linkCardsToZotero(source, *item);
              ++*linked;
            }
            (*step)(at + 1);
          };
          // A DOI or arXiv number is used when there is one; otherwise the title is sought among
          // up to 40 recent items.
          if (source.doi || source.arxiv)
            return self->outside().zotero.findItems(source.doi, source.arxiv, found);
          self->outside().zotero.recentItems(
              source.title, 40, [source, found](zotero::Result<std::vector<zotero::Item>> listed) {
                // A failed listing is handled like one without a match. The first equal title
                // returns at once, so found runs just once for each source and the chain doesn't
                // fork.
                if (listed) {
                  for (const auto& item : *listed)
                    if (foldedCase(item.title) == foldedCase(source.title)) return found(item);
                }
                found(std::nullopt);
              });
        };
        (*chain)(0);
      });
}

void ZazezController::linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item) {
  auto& model = canvas_->model;
  for (const sheets::Uuid& id : source.cards) {
    const sheets::SheetImage* thing = nullptr;
    for (const auto& image : model.images())
      if (image.id == id) thing = &image;
    // Ids that are no longer on the canvas and quote cards are passed over. An image with no card
    // at all still goes on to be refreshed.
    if (!thing || (thing->card && thing->card->kind == sheets::Card::Kind::quote)) continue;
    model.refreshZoteroCard(id, item);
  }
}

// Links a source whose item the panel has already found in the library, so nothing is saved and no
// look-up is made. A source without a known item changes nothing.
void ZazezController::linkSourceToZotero(const exporting::Source& source) {
  if (!exporter) return;
  auto known = exporter->inLibrary().find(source.id);
  if (known == exporter->inLibrary().end()) return;
  linkCardsToZotero(source, known->second);
  Telemetry::send("zotero_linked");
  exporter->setSheet(canvasSheet(), exporter->picked() ? canvas::pickedSheet(canvas_->model) : std::nullopt);
  exporter->showFlash("Linked to Zotero");
}

// Sends quotes in order, one request at a time. next finds a quote to send, attempt sends it and
// may wait and repeat, and finish reports and clears the busy mark.
void ZazezController::sendToReadwise() {
  if (!exporter) return;
  const std::vector<sheets::SheetImage> quotes = exporter->chosenQuotes();
  if (quotes.empty()) return;
  exporter->setBusy(true);
  struct Send {
    std::vector<sheets::SheetImage> quotes;
    std::optional<std::string> back;
    // Answers that brought a new id; known counts the successful answers without one.
    int64_t added = 0;
    int64_t known = 0;
    std::function<void(size_t)> next;
    std::function<void(size_t, core::json::Object, int)> attempt;
  };
  auto send = std::make_shared<Send>();
  send->quotes = quotes;
  // The origin's link, where there is one, goes into the payload of each quote.
  if (exporter->origin()) send->back = exporter->origin()->link;
  QPointer<ZazezController> self(this);
  // The steps hold the send weakly; the request or wait under way holds it until the next step.
  std::weak_ptr<Send> weak = send;
  // Uses the controller and its exporter without testing them, so a caller must have checked both
  // in the same turn, as next and the answer's callback do.
  auto finish = [self](Send& sent, std::optional<readwise::Problem> problem) {
    auto& model = *self->exporter;
    Sounds::play("thunk", 0, 1);
    model.setSheet(self->canvasSheet(),
                   model.picked() ? canvas::pickedSheet(self->canvas_->model) : std::nullopt);
    if (problem) {
      Telemetry::sendError("readwise." + readwise::telemetryValue(*problem), "", true,
                           {{"where", "readwise_send"}});
      // With nothing added the problem's own message is shown; after three additions the line
      // begins "3 added". Quotes already known aren't counted in it.
      model.showFlash(sent.added == 0
                          ? readwise::message(*problem, self->desktop_.defaults)
                          : std::to_string(sent.added) +
                                " added, then Readwise stopped answering · try again for the rest");
    } else {
      Telemetry::send("readwise_sent", {{"added", sent.added}, {"known", sent.known}});
      if (sent.added > 0)
        model.stamp("IN READWISE", count(static_cast<size_t>(sent.added), "highlight", "highlights"),
                    std::chrono::system_clock::now());
      else
        model.showFlash(std::string("Readwise had ") + (sent.known == 1 ? "it" : "them") + " already");
    }
    model.setBusy(false);
  };
  // Quotes that yield no payload are skipped and counted in neither total. Running past the last
  // quote ends the send without a problem.
  send->next = [self, weak, finish](size_t at) {
    auto sent = weak.lock();
    if (!self || !self->exporter || !sent) return;
    for (; at < sent->quotes.size(); ++at) {
      if (auto payload = readwise::highlightPayload(sent->quotes[at], sent->back))
        return sent->attempt(at, std::move(*payload), 0);
    }
    finish(*sent, std::nullopt);
  };
  // waits is the number of pauses already spent on this quote; next starts it at 0, so the
  // allowance is per quote.
  send->attempt = [self, weak, finish](size_t at, core::json::Object payload, int waits) {
    auto held = weak.lock();
    if (!self || !held) return;
    self->outside().readwise.send(
        payload, [self, held, finish, at, payload, waits](readwise::Result<std::optional<long long>> answer) {
          if (!self || !self->exporter) return;
          if (answer) {
            // The outer result says whether the request worked, the inner optional whether it
            // brought an id. The id is written to the card, found by the quote's id because the
            // canvas may have changed meanwhile.
            if (*answer) {
              const int64_t id = **answer;
              self->canvas_->model.writeCard(held->quotes[at].id, [id](sheets::SheetImage& image) {
                if (image.card) image.card->readwise = id;
              });
              ++held->added;
            } else {
              ++held->known;
            }
            return held->next(at + 1);
          }
          const readwise::Problem problem = answer.error();
          // Only a busy answer with a short enough wait, and with pauses left, is tried again.
          // Other problems end the whole send, and the later quotes stay unsent.
          if (problem.kind == readwise::Problem::Kind::busy && problem.seconds <= readwise::kLongestWait &&
              waits < readwise::kMostWaits) {
            // A wait given as 0 seconds becomes 1, so the retry isn't immediate and the text
            // doesn't say 0.
            const long long seconds = std::max(problem.seconds, 1LL);
            self->exporter->showFlash("Readwise asked us to slow down · carrying on in " +
                                      std::to_string(seconds) + " seconds");
            // Holding the send through the pause keeps its functions and totals alive, and the
            // copied payload is sent again unchanged.
            readwise::waitFor(self->desktop_.clock, seconds, [self, held, at, payload, waits] {
              if (self) held->attempt(at, payload, waits + 1);
            });
            return;
          }
          finish(*held, problem);
        });
  };
  send->next(0);
}

void ZazezController::sendToReader(const std::string& url, const std::optional<std::string>& title) {
  QPointer<ZazezController> self(this);
  // Called for its effect: it fills outsideClients, which is copied on the next line.
  outside();
  std::shared_ptr<services::Outside> clients = outsideClients;
  readwise::retrying<bool>(
      desktop_.clock,
      [self](long long seconds) {
        if (self)
          self->showHint("Readwise asked us to slow down · saving in " +
                         std::to_string(std::max(seconds, 1LL)) + " seconds");
      },
      [clients, url, title](std::function<void(readwise::Result<bool>)> done) {
        clients->readwise.saveLink(url, title, done);
      },
      [self, url, title](readwise::Result<bool> answer) {
        if (!self) return;
        if (!answer) {
          Telemetry::sendError("readwise." + readwise::telemetryValue(answer.error()), "", true,
                               {{"where", "reader_save"}});
          self->showHint(readwise::message(answer.error(), self->desktop_.defaults));
          return;
        }
        Telemetry::send("reader_saved", {{"new", *answer}});
        Sounds::play("tick", 0, 1);
        // A true answer means the link is new in Reader; false means it was there before.
        if (!*answer) return self->showHint("It's in your Reader already");
        std::string named = title.value_or("");
        // The name falls back from the title to the address's host, and to "the page" when the
        // host is empty too.
        if (named.empty()) named = QUrl(QString::fromStdString(url)).host(QUrl::FullyEncoded).toStdString();
        if (named.empty()) named = "the page";
        self->showHint("Saved to Reader · " + named);
      });
}

}  // namespace shell
