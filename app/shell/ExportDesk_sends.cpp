// The export panel's sends: a sheet's sources saved into Zotero and their cards linked to the items
// that now hold them, and a sheet's quotes sent to Readwise one at a time.
#include <QPointer>
#include <chrono>

#include "app/canvas/CanvasView.h"
#include "app/canvas/PickedSheet.h"
#include "app/export/ClientServices.h"
#include "app/readwise/Highlights.h"
#include "app/services/Outside.h"
#include "app/shell/ExportDesk.h"
#include "app/shell/ZazezController.h"
#include "app/sounds/Sounds.h"
#include "app/telemetry/Telemetry.h"

namespace shell {

namespace controller_sends {

// Spaces and tabs go from both ends and stay within, so " to read " gives "to read". Text of
// nothing else gives an empty string, which tagsOf takes as no tag.
std::string trimmedTag(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

// Tags typed with a comma between each; blank ones dropped.
std::vector<std::string> tagsOf(const std::string& typed) {
  std::vector<std::string> tags;
  size_t start = 0;
  // The bound includes the end of the text, so the piece after a last comma is read too. "a, b,"
  // splits into "a", " b" and an empty piece at index 5, and gives the tags "a" and "b". A tag
  // typed twice is kept twice.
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

std::string count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Folded through QString so that letters beyond ASCII match as well. Both sides of a comparison
// have to be folded.
std::string foldedCase(const std::string& text) {
  return QString::fromStdString(text).toCaseFolded().toStdString();
}

}  // namespace controller_sends

using namespace controller_sends;

// Runs in two stages: one save for the whole choice, then a chain of look-ups that links the cards
// source by source. The model stays busy across both, and is released on a problem or when the
// chain reaches its end.
void ExportDesk::sendToZotero() {
  if (!model_) return;
  // Held as a copy, since the callbacks below index this same list long after the call has
  // returned.
  const std::vector<exporting::Source> sources = model_->chosen();
  if (sources.empty()) return;
  model_->setBusy(true);
  std::vector<core::json::Object> items;
  for (const exporting::Source& source : sources) {
    const sheets::SheetImage* thing = nullptr;
    for (const auto& image : model_->sheet().images)
      if (image.id == source.from) thing = &image;
    std::optional<std::string> type;
    if (auto chosen = model_->types().find(source.id); chosen != model_->types().end()) type = chosen->second;
    // A source whose image is on the model's sheet gets its item built from that image, with the
    // type picked for it. Otherwise the item the source carries is used, and a source with neither
    // adds nothing.
    std::optional<core::json::Object> item =
        thing ? exporting::zoteroItem(*thing, type, model_->origin()) : source.item;
    if (item) items.push_back(std::move(*item));
  }
  // Stays "Zotero" when no listed target has the chosen id.
  std::string collection = "Zotero";
  for (const auto& target : model_->targets())
    if (model_->target() == target.id) collection = target.name;
  QPointer<ExportDesk> self(this);
  zazez_.outside().connector.save(
      std::move(items), model_->target(), tagsOf(model_->tags()),
      [self, sources, collection](std::optional<zotero::Problem> problem) {
        // The answer can come after the desk or its model is gone. The QPointer turns null with
        // the desk, and the model is checked apart from it.
        if (!self || !self->model_) return;
        auto& model = *self->model_;
        // A problem ends the send here: no card is linked, and the panel is released so the user
        // can try again.
        if (problem) {
          Sounds::play("thunk", 0, 1);
          Telemetry::sendError("zotero." + zotero::telemetryValue(*problem), "", true,
                               {{"where", "zotero_send"}});
          model.showFlash(problem->kind == zotero::Problem::Kind::failed
                              ? std::string("Zotero didn't take them · try again")
                              : zotero::message(*problem, zotero::Source::app));
          model.setBusy(false);
          return;
        }
        Telemetry::send("exported",
                        {{"format", "zotero"}, {"to", "zotero"}, {"count", int64_t(sources.size())}});
        Sounds::play("thunk", 0, 1);
        model.stamp("IN ZOTERO", count(sources.size(), "source", "sources") + " · " + collection,
                    std::chrono::system_clock::now());
        // One look-up at a time; each sent source that is more than quotes is linked to what it found.
        auto linked = std::make_shared<size_t>(0);
        // Shared because the step has to start itself again from a callback that runs after this
        // function has returned.
        auto chain = std::make_shared<std::function<void(size_t)>>();
        // The step holds itself weakly; each look-up under way holds it until the next step.
        std::weak_ptr<std::function<void(size_t)>> weak = chain;
        *chain = [self, sources, collection, linked, weak](size_t at) {
          // The lock gives this run a strong hold, which `found` then carries into the look-up.
          // Without that the step would be gone before the answer came.
          auto step = weak.lock();
          if (!self || !self->model_ || !step) return;
          while (at < sources.size() && sources[at].onlyQuotes) ++at;
          // Also reached at once when the sources hold nothing but quotes; the hint is then left
          // out. The links were written to the canvas, so the model is given the sheet anew.
          if (at >= sources.size()) {
            self->model_->setSheet(
                self->zazez_.canvasSheet(),
                self->model_->picked() ? canvas::pickedSheet(self->zazez_.canvasCommands()) : std::nullopt);
            if (*linked > 0)
              self->zazez_.showHint("In Zotero · " + collection + " · double-click a card for its details");
            self->model_->setBusy(false);
            return;
          }
          const exporting::Source source = sources[at];
          auto found = [self, source, linked, step, at](std::optional<service::ZoteroItem> item) {
            if (!self) return;
            // A look-up that found nothing still moves the chain on. The count is of sources, not
            // cards: one source with three cards adds 1.
            if (item) {
              self->linkCardsToZotero(source, *item);
              ++*linked;
            }
            (*step)(at + 1);
          };
          // A DOI or arXiv id decides the item directly. Without either, the listed items are
          // compared by whole title with case ignored.
          if (source.doi || source.arxiv)
            return self->zazez_.outside().zotero.findItems(source.doi, source.arxiv, found);
          self->zazez_.outside().zotero.recentItems(
              source.title, 40, [source, found](zotero::Result<std::vector<zotero::Item>> listed) {
                if (listed) {
                  // The return matters: `found` starts the next source, so calling it again below
                  // would run the rest of the chain twice.
                  for (const auto& item : *listed)
                    if (foldedCase(item.title) == foldedCase(source.title)) return found(item);
                }
                // A failed listing ends here too and counts as not found.
                found(std::nullopt);
              });
        };
        (*chain)(0);
      });
}

// Writes to the canvas only; the callers hand the model a fresh sheet afterwards.
void ExportDesk::linkCardsToZotero(const exporting::Source& source, const service::ZoteroItem& item) {
  auto& model = zazez_.canvasCommands();
  for (const sheets::Uuid& id : source.cards) {
    const sheets::SheetImage* thing = nullptr;
    for (const auto& image : model.images())
      if (image.id == id) thing = &image;
    // The ids were gathered earlier, so a card taken off the canvas since then is passed over.
    // Quote cards are left as they are.
    if (!thing || (thing->card && thing->card->kind == sheets::Card::Kind::quote)) continue;
    model.refreshZoteroCard(id, item);
  }
}

// Needs no look-up: the item comes from those the model already knows to be in the library, and a
// source without one is left alone.
void ExportDesk::linkSourceToZotero(const exporting::Source& source) {
  if (!model_) return;
  auto known = model_->inLibrary().find(source.id);
  if (known == model_->inLibrary().end()) return;
  linkCardsToZotero(source, known->second);
  Telemetry::send("zotero_linked");
  // Has to follow the linking, or the panel would go on showing the cards as they were.
  model_->setSheet(zazez_.canvasSheet(),
                   model_->picked() ? canvas::pickedSheet(zazez_.canvasCommands()) : std::nullopt);
  model_->showFlash("Linked to Zotero");
}

// Two steps pass control between them: `next` finds the next quote that can be sent, `attempt`
// sends it and handles the answer. Both ways out, done or given up, go through `finish`.
void ExportDesk::sendToReadwise() {
  if (!model_) return;
  const std::vector<sheets::SheetImage> quotes = model_->chosenQuotes();
  if (quotes.empty()) return;
  model_->setBusy(true);
  // State shared by the steps and the callbacks. `added` counts highlights that came back with an
  // id, `known` those answered without one.
  struct Send {
    std::vector<sheets::SheetImage> quotes;
    std::optional<std::string> back;
    int64_t added = 0;
    int64_t known = 0;
    std::function<void(size_t)> next;
    std::function<void(size_t, core::json::Object, int)> attempt;
  };
  auto send = std::make_shared<Send>();
  send->quotes = quotes;
  if (model_->origin()) send->back = model_->origin()->link;
  QPointer<ExportDesk> self(this);
  // The steps hold the send weakly; the request or wait under way holds it until the next step.
  std::weak_ptr<Send> weak = send;
  // Uses the model unchecked, so a caller must first have seen that the desk and the model are
  // still there.
  auto finish = [self](Send& sent, std::optional<readwise::Problem> problem) {
    auto& model = *self->model_;
    Sounds::play("thunk", 0, 1);
    model.setSheet(self->zazez_.canvasSheet(),
                   model.picked() ? canvas::pickedSheet(self->zazez_.canvasCommands()) : std::nullopt);
    if (problem) {
      Telemetry::sendError("readwise." + readwise::telemetryValue(*problem), "", true,
                           {{"where", "readwise_send"}});
      // With nothing added the problem's own message is shown. After three went through, the flash
      // starts "3 added" instead, so the user knows part of it arrived.
      model.showFlash(sent.added == 0
                          ? readwise::message(*problem, self->zazez_.defaults())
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
  send->next = [self, weak, finish](size_t at) {
    auto sent = weak.lock();
    if (!self || !self->model_ || !sent) return;
    // A quote that gives no payload is skipped and counted in neither total. The wait count starts
    // at 0 for each quote sent.
    for (; at < sent->quotes.size(); ++at) {
      if (auto payload = readwise::highlightPayload(sent->quotes[at], sent->back))
        return sent->attempt(at, std::move(*payload), 0);
    }
    finish(*sent, std::nullopt);
  };
  send->attempt = [self, weak, finish](size_t at, core::json::Object payload, int waits) {
    auto held = weak.lock();
    if (!self || !held) return;
    self->zazez_.outside().readwise.send(
        payload, [self, held, finish, at, payload, waits](readwise::Result<std::optional<long long>> answer) {
          if (!self || !self->model_) return;
          if (answer) {
            // The answer has two layers: the outer one tells success from a problem, the inner one
            // holds an id or nothing. The id is written to the card by its own id, as the canvas
            // may have changed meanwhile.
            if (*answer) {
              const int64_t id = **answer;
              self->zazez_.canvasCommands().writeCard(held->quotes[at].id, [id](sheets::SheetImage& image) {
                if (image.card) image.card->readwise = id;
              });
              ++held->added;
            } else {
              ++held->known;
            }
            return held->next(at + 1);
          }
          const readwise::Problem problem = answer.error();
          // Waiting needs all three: a busy answer, a wait within the limit, and tries left for
          // this quote. Anything else ends the whole send, and the quotes after it are not tried.
          if (problem.kind == readwise::Problem::Kind::busy && problem.seconds <= readwise::kLongestWait &&
              waits < readwise::kMostWaits) {
            // At least one second, so an answer of 0 doesn't bring an immediate retry.
            const long long seconds = std::max(problem.seconds, 1LL);
            self->model_->showFlash("Readwise asked us to slow down · carrying on in " +
                                    std::to_string(seconds) + " seconds");
            // The timer's callback holds the send, which nothing else may be keeping alive during
            // the wait.
            readwise::waitFor(self->zazez_.desktopClock(), seconds, [self, held, at, payload, waits] {
              if (self) held->attempt(at, payload, waits + 1);
            });
            return;
          }
          finish(*held, problem);
        });
  };
  send->next(0);
}

}  // namespace shell
