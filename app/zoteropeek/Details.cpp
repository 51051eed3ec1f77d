/*
 * Runs the details page of a card that may come from Zotero. start() shows the saved card first,
 * then askZotero() fetches the item, its children and what surrounds it, one after another, and
 * takeFresh() puts them into the page. Each later step checks self_ through a weak pointer, since
 * the page may be closed while Zotero is answering. The other methods act on the page's buttons
 * and links, mostly by handing over to the owner's callbacks.
 */
#include "app/zoteropeek/Details.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "app/cards/SheetCards.h"
#include "app/keys/OpenKey.h"
#include "app/outsidehooks/OutsideHooks.h"
#include "app/sheets/Cards.h"
#include "core/cite/quotes.h"
#include "service/link_previews.h"

namespace zoteropeek {

namespace {

// The page keeps showing the saved card; this only words why nothing fresher came. Kinds without a
// sentence of their own borrow the source's message.
Status awayFor(const zotero::Problem& problem, const Source& source) {
  switch (problem.kind) {
    case zotero::Problem::Kind::notRunning:
      return Status::away("Saved with the card · open Zotero to see its notes, attachments and any changes");
    case zotero::Problem::Kind::gone:
      return Status::away(shell::keyGlyphs(
          "Deleted in Zotero · the card keeps everything it had · Export (⌘E) can add it again"));
    default:
      return Status::away("Saved with the card · " + source.message(problem));
  }
}

// Plain words for the pasteboard, with the HTML form beside them when there is one.
void putOnPasteboard(const std::string& text, const std::string& html) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  if (!html.empty()) data->setHtml(QString::fromStdString(html));
  // The clipboard takes ownership of `data`, so it is not deleted here.
  QGuiApplication::clipboard()->clear();
  QGuiApplication::clipboard()->setMimeData(data);
}

// The card's source line, linked to its record's address or DOI.
std::string plainCitation(const sheets::Card& card, const std::string& doiResolver) {
  std::optional<std::string> link;
  if (card.record)
    if (auto record = core::cite::Record::from_value(*card.record); record.ok()) {
      // The record's own address wins; the DOI, put after the resolver's address, is used only
      // when there is none. A card without a readable record is quoted without a link.
      if (auto url = record->field("url"))
        link = std::string(*url);
      else if (auto doi = record->field("DOI"))
        link = doiResolver + std::string(*doi);
    }
  // A view into `link`, which therefore has to live until quote_line returns.
  std::optional<std::string_view> linked;
  if (link) linked = *link;
  return core::cite::quote_line(cards::toCore(card), linked);
}

const std::string kPlainWordsIn = "Citation copied, as plain words · open Zotero for it in ";

}  // namespace

Reach& reach() {
  static Reach shared;
  return shared;
}

Details::Details(canvas::viewers::ZoteroPeek& owner, const sheets::Card& card, bool hasPDF, Reach reach)
    : owner_(owner), card_(card), hasPDF_(hasPDF), reach_(std::move(reach)) {
  // A card without a Zotero key has nothing to wait for, so it counts as fresh from the start.
  status_ = card_.zotero ? Status{} : Status{Status::Kind::fresh, {}};
}

Details::~Details() = default;

void Details::start(bool ask) {
  // Shows the saved card at once, so the page isn't blank while Zotero is asked or if it never
  // answers.
  render();
  if (ask && card_.zotero) askZotero();
}

std::string Details::page() const {
  PageInput in{card_, children_, around_, status_, hasPDF_, reach_.doiResolver, reach_.sheetTitle};
  if (!in.sheetTitle) in.sheetTitle = installedSheetTitle;
  return zoteropeek::page(in);
}

void Details::render() {
  if (onRender) onRender(page(), card_.title);
}

void Details::askZotero() {
  auto source = reach_.zotero;
  if (!source) return;
  const std::string key = *card_.zotero;
  // Holds a pointer to this object that expires along with self_. Callbacks must lock it before
  // touching any member.
  std::weak_ptr<Details*> alive = self_;
  source->item(key, [alive, source, key](zotero::Result<std::optional<zotero::Item>> item) {
    auto self = alive.lock();
    if (!self) return;
    if (!item) {
      (*self)->status_ = awayFor(item.error(), *source);
      return (*self)->render();
    }
    source->children(key, [alive, source, item = *item](zotero::Result<std::vector<zotero::Child>> children) {
      if (!alive.lock()) return;
      std::optional<core::cite::Record> record;
      if (item && item->record)
        if (auto read = service::read_record_json(*item->record)) record = std::move(*read);
      // Failed children don't stop the page: they show as none, and the item's own changes still
      // come through.
      auto kids = children ? std::move(*children) : std::vector<zotero::Child>();
      source->around(record, [alive, item, kids = std::move(kids)](zotero::Around around) mutable {
        if (auto self = alive.lock()) (*self)->takeFresh(item, std::move(kids), std::move(around));
      });
    });
  });
}

void Details::takeFresh(const std::optional<zotero::Item>& item, std::vector<zotero::Child> children,
                        zotero::Around around) {
  // A successful answer can hold no item; the card then keeps its saved values while children,
  // surroundings and status are still replaced.
  if (item) {
    if (owner_.onUpdated) owner_.onUpdated(*item);
    sheets::Card fresh = zotero::itemCard(*item);
    card_.record = fresh.record;
    card_.title = fresh.title;
    card_.summary = fresh.summary;
  }
  children_ = std::move(children);
  around_ = std::move(around);
  status_ = {Status::Kind::fresh, {}};
  render();
}

// Copies in the chosen style when Zotero can make the citation, else as the card's own source
// line. The words said differ: a card with a key is told which style it missed, a card without one
// just hears that the citation was copied.
void Details::copyCitation() {
  const zotero::Style style = reach_.zotero ? reach_.zotero->style() : zotero::styles().front();
  std::weak_ptr<Details*> alive = self_;
  auto say = [alive](const std::string& text) {
    auto self = alive.lock();
    if (self && (*self)->owner_.onSay) (*self)->owner_.onSay(text);
  };
  if (!card_.zotero || !reach_.zotero) {
    putOnPasteboard(plainCitation(card_, reach_.doiResolver), {});
    return say(card_.zotero ? kPlainWordsIn + style.name : std::string("Citation copied"));
  }
  reach_.zotero->citation(
      *card_.zotero, style.id,
      [say, style, card = card_, resolver = reach_.doiResolver](std::optional<service::ZoteroCited> cited) {
        if (cited) {
          putOnPasteboard(cited->text, cited->html);
          return say("Citation copied · " + style.name);
        }
        putOnPasteboard(plainCitation(card, resolver), {});
        say(kPlainWordsIn + style.name);
      });
}

void Details::stickWords(const QVariant& answer) {
  std::string words;
  // An answer that isn't a string leaves the words empty, and the owner is called with them all
  // the same.
  if (answer.typeId() == QMetaType::QString) words = answer.toString().trimmed().toStdString();
  if (owner_.onStickWords) owner_.onStickWords(words);
}

void Details::showInZotero() {
  if (card_.zotero && owner_.onShowInZotero) owner_.onShowInZotero(*card_.zotero);
}

// The first matching branch decides, and an address that matches none does nothing. Sheet links
// are tested before web links, so an address that linkIDs knows opens as a sheet even if it is a
// web link too.
void Details::linkClicked(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String(kPdfScheme)) {
    if (owner_.onReadPDF) owner_.onReadPDF();
  } else if (scheme == QLatin1String("vovadavare") || cards::SheetCards::linkIDs(address)) {
    if (owner_.onOpenSheet) owner_.onOpenSheet(address);
  } else if (service::is_web_link(url.toString(QUrl::FullyEncoded).toStdString())) {
    if (owner_.onOpenPage) owner_.onOpenPage(address);
  } else if (scheme == QLatin1String("zotero") || scheme == QLatin1String("obsidian") ||
             scheme == QLatin1String("mailto")) {
    if (reach_.openOutside)
      reach_.openOutside(address);
    else
      QDesktopServices::openUrl(url);
    if (shell::openedOutsideHook) shell::openedOutsideHook();
  }
}

}  // namespace zoteropeek
