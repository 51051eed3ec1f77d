// The words in new pictures and PDFs, read once in the background and kept with each picture,
// and a PDF's paper found by the DOI its words name. None of it is an undo step.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/canvas/CanvasModel.h"
#include "app/canvas/Recognition.h"
#include "app/cards/DOIRecords.h"
#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "core/cite/author_line.h"
#include "core/cite/item_types.h"
#include "core/json/reader.h"
#include "core/web/chars.h"
#include "service/citations.h"
#include "service/link_previews.h"
#include "service/zotero.h"

namespace canvas {

using sheets::SheetImage;
using sheets::Uuid;

namespace {

// Reading is slow and its engines are not shared between threads: a pool of its own keeps it
// from holding up the other background work.
QThreadPool& readers() {
  // Made on the first call and kept for the life of the program, so every model's readings share
  // this one pool.
  static QThreadPool& pool = TextReader::newReadingPool(2);
  return pool;
}

// An empty list gives an empty string. The separator goes in only once something is written, so
// one part stands alone without it.
std::string joinedWith(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// The change that takes a paper's record into its card.
void takeRecord(SheetImage& image, const std::string& record, const std::string& doi) {
  // The record's text is used twice: parsed here for the stored record and title, and read by the
  // service for makers, year and details. A part that yields nothing leaves its old value on the
  // card, except `detail`, which is always replaced.
  if (!image.card) return;
  auto value = core::json::parse(record);
  if (value) image.card->record = *value;
  if (value && value->get("fields").is_object())
    if (auto title = value->get("fields").get("title").as_string()) {
      image.card->title = std::string(*title);
      image.title = std::string(*title);
    }
  auto read = service::record_read(record);
  std::vector<std::string> names;
  if (read)
    for (const auto& person : read->makers) {
      // A maker with a single name is taken as it stands. Otherwise given and family names are
      // joined, and a missing or empty one is left out so that no stray space remains.
      if (person.name) {
        names.push_back(*person.name);
        continue;
      }
      std::vector<std::string> parts;
      for (const auto& part : {person.given, person.family})
        if (part && !part->empty()) parts.push_back(*part);
      names.push_back(joinedWith(parts, " "));
    }
  // A record without makers keeps the authors and byline the card already had.
  if (!names.empty()) {
    image.card->authors = names;
    image.card->byline = core::cite::author_line(names);
  }
  std::vector<std::string> detail;
  if (auto details = service::record_details(record)) detail = *details;
  if (read && read->year) detail.push_back(*read->year);
  // The DOI always comes last, so the line is never empty: with no details and the year 2019 it
  // reads "2019 · doi:" and the DOI. findCardsInZotero looks for the same tag when a card has no
  // DOI in its record.
  detail.push_back("doi:" + doi);
  image.card->detail = joinedWith(detail, " · ");
}

}  // namespace

// Gathers the pictures and PDFs that have no words and no reading under way, then starts one chain
// that reads them one after another. It may be called after any change, as what is already read or
// scheduled is passed over.
void CanvasWords::readNewPictureWords() {
  if (!recognizer_) return;
  ++pictureWalks_;
  auto items = std::make_shared<WordSources>();
  bool later = false;
  for (const SheetImage& image : images_) {
    // Words that are present but empty count as read, so a picture in which nothing was found is
    // not read at each walk.
    if (image.words || readingWords_.count(image.id)) continue;
    // A picture still being written aside is read once it is there: looked for now, this thread
    // would wait for its write, and for a save that holds such writes back.
    if (sheets::Pictures::beingWritten(image.card && image.card->picture ? *image.card->picture : image.id)) {
      later = true;
      continue;
    }
    if (auto source = TextReader::source(image)) items->emplace_back(image.id, *source);
  }
  // One walk waits for them, however many walks found them.
  if (later && !laterOwed_) {
    laterOwed_ = true;
    // The model is the timer's context, so the call is dropped if the model goes first. The flag
    // is cleared before the walk, which can then set a new timer if some pictures are still being
    // written.
    QTimer::singleShot(LandedWords::kPause, &model(), [self = QPointer<CanvasModel>(&model())] {
      if (!self) return;
      self->laterOwed_ = false;
      self->readNewPictureWords();
    });
  }
  if (items->empty()) return;
  // All are marked before the first reading starts; another walk during the chain would otherwise
  // schedule the same pictures again.
  for (const auto& item : *items) readingWords_.insert(item.first);
  readPictureWords(items, 0);
}

void CanvasWords::readNewPictureWordsSoon() {
  if (!recognizer_) return;
  if (walked_) {
    wordsOwed_ = true;
    return;
  }
  walked_ = true;
  readNewPictureWords();
  QTimer::singleShot(0, &model(), [self = QPointer<CanvasModel>(&model())] {
    if (!self) return;
    // Cleared before the owed walk, so a change that comes after this turn walks at once again.
    // Three calls in a row make two walks: the first call's own, and this one for the other two.
    self->walked_ = false;
    if (std::exchange(self->wordsOwed_, false)) self->readNewPictureWords();
  });
}

// Reads item `next` on the pool, takes the result back through the application object, and calls
// itself with `next + 1`. A list therefore has one reading under way at a time, and the chain ends
// at the end of the list or when the model is gone.
void CanvasWords::readPictureWords(std::shared_ptr<const WordSources> items, size_t next) {
  if (next >= items->size()) return;
  QPointer<CanvasModel> self(&model());
  // A copy of the shared pointer keeps this engine alive through the reading, even if
  // setRecognizer replaces it meanwhile.
  auto reader = recognizer_;
  Uuid id = (*items)[next].first;
  TextReader::Source source = (*items)[next].second;
  threads::start(readers(), [self, reader, items, next, id, source] {
    // On the pool's thread only the copied source and the engine are used; the model is not
    // touched until the posted part runs.
    std::optional<std::string> text = TextReader::read(source, *reader);
    threads::post(QCoreApplication::instance(), [self, items, next, id, source, text] {
      if (!self) return;
      // Checks the model again for itself, because lookUpDOI may call it much later, when a
      // record's answer arrives.
      auto goOn = [self, items, next] {
        if (self) self->readPictureWords(items, next + 1);
      };
      if (text && source.kind == TextReader::Source::Kind::picture) {
        // A picture's words wait in `landedWords_` to be written with others, and `land` tells
        // whether a write must be scheduled. The id stays in `readingWords_` until then, so no
        // walk reads the picture again in between.
        if (self->landedWords_.land(id, *text))
          QTimer::singleShot(LandedWords::kPause, self.data(), [self] {
            if (self) self->writeLandedWords();
          });
        return goOn();
      }
      self->readingWords_.erase(id);
      // An engine that cannot start leaves the words unread, to be read once it works.
      if (!self->itemFor(id) || !text) return goOn();
      self->writeCard(id, [&](SheetImage& image) { image.words = *text; });
      self->setDirty(true);
      // The next item is read only after the lookup has called `goOn`.
      if (source.kind == TextReader::Source::Kind::pdf) return self->lookUpDOI(id, *text, goOn);
      goOn();
    });
  });
}

void CanvasWords::writeLandedWords() {
  auto landed = landedWords_.take();
  if (landed.empty()) return;
  std::unordered_map<Uuid, std::string*> words;
  for (auto& [id, text] : landed) {
    // Unmarked even when the picture is gone, or its id would stay in the set for good.
    readingWords_.erase(id);
    words[id] = &text;
  }
  // A picture deleted meanwhile is not there to take its words. Words draw nothing, so nothing
  // is drawn again.
  bool any =
      std::any_of(images_.begin(), images_.end(), [&](const SheetImage& i) { return words.count(i.id); });
  if (!any) return;
  // Pending edits are committed first so they keep their own step and do not join the background
  // one. After the second commit `next` gets back the value it had.
  edits().commit();
  auto kept = std::exchange(edits().next, sheets::SheetEdits::Step::Background);
  changeImages([&](auto& all) {
    for (SheetImage& image : all)
      if (auto found = words.find(image.id); found != words.end()) image.words = std::move(*found->second);
  });
  edits().commit();
  edits().next = kept;
  setDirty(true);
}

// Each way out calls `then`, found or not, since the caller's chain of readings continues from it.
// A card that already has a record or a Zotero item is left alone.
void CanvasWords::lookUpDOI(const Uuid& id, const std::string& words, std::function<void()> then) {
  auto item = itemFor(id);
  if (!item || !item->isImage() || !images_[item->index].card) return then();
  const sheets::Card& card = *images_[item->index].card;
  if (card.record || card.zotero) return then();
  auto doi = TextReader::findDOI(words);
  if (!doi || !doiRecords_) return then();
  QPointer<CanvasModel> self(&model());
  doiRecords_->recordForDOI(*doi, [self, id, doi = *doi, then](std::optional<std::string> record) {
    // The answer may come after the thing was deleted or the model closed, so both are looked up
    // afresh here.
    if (!self || !record || !self->itemFor(id)) return then();
    self->writeCard(id, [&](SheetImage& image) { takeRecord(image, *record, doi); });
    self->setDirty(true);
    if (self->hooks().onHint) {
      std::string type;
      if (auto value = core::json::parse(*record))
        if (auto raw = value->get("type").as_string()) type = std::string(*raw);
      self->hooks().onHint("Found its DOI · cited as " +
                           core::web::ascii_lower(core::cite::item_type_label(type)) +
                           " · double-click for its details");
    }
    then();
  });
}

// --- looking new cards up in the Zotero library --------------------------------------------------

void CanvasWords::findCardsInZotero(const std::vector<Uuid>& ids) {
  // Remembered for the answers: one that arrives after the working folder has changed belongs to
  // another sheet and is dropped.
  std::string folder = sheets::Pictures::workingFolder();
  for (const Uuid& id : ids) {
    auto found =
        std::find_if(images_.begin(), images_.end(), [&](const SheetImage& i) { return i.id == id; });
    if (found == images_.end() || !found->card || found->card->zotero) continue;
    const sheets::Card& card = *found->card;
    std::optional<std::string> link = found->link;
    std::optional<std::string> doi, arxiv;
    if (card.record)
      if (auto value = card.record->get("fields").get("DOI").as_string()) doi = std::string(*value);
    // The DOI is taken from the record first, then from the card's detail, then from its link. The
    // arXiv id has only the last two, and a card with neither is not looked up.
    if (!doi) doi = service::tagged("doi:", card.detail);
    std::optional<core::linkcards::LinkKind> kind;
    if (link) kind = service::link_kind(*link);
    if (!doi && kind)
      if (auto* d = std::get_if<core::linkcards::kinds::Doi>(&*kind)) doi = d->doi;
    arxiv = service::tagged("arXiv:", card.detail);
    if (!arxiv && kind)
      if (auto* a = std::get_if<core::linkcards::kinds::Arxiv>(&*kind)) arxiv = a->id;
    if (!doi && !arxiv) continue;
    if (!zotero_) continue;
    QPointer<CanvasModel> self(&model());
    zotero_->findItems(doi, arxiv, [self, id, folder](std::optional<cards::Zotero::Item> item) {
      if (!self || !item || sheets::Pictures::workingFolder() != folder) return;
      self->refreshZoteroCard(id, *item);
      if (self->hooks().onHint)
        self->hooks().onHint("In your Zotero library · " + item->title +
                             " · double-click for its notes and attachments");
    });
  }
}

}  // namespace canvas
