// The words read in pictures and the papers found for cards: the recognizer's readings, written
// back together as one background change, the DOI records that fill a PDF's card, and the Zotero
// library a new card's paper may already be in. Without a recognizer, records or a library, none.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasWords : public CanvasPart<CanvasWords> {
 public:
  void readNewPictureWords() override;
  // The same, at once for the first change and once more after the events waiting then for any
  // that came meanwhile: a burst of changes (thousands of pictures that could not be kept, each
  // told on its own) walks the pictures twice, not once each.
  void readNewPictureWordsSoon();
  // How often the pictures were walked for words to read: what a burst of changes costs.
  size_t pictureWalks() const { return pictureWalks_; }
  // Without a recognizer nothing is read; without records or a library nothing is looked up.
  const std::shared_ptr<platform::TextRecognizer>& recognizer() const { return recognizer_; }
  void setRecognizer(std::shared_ptr<platform::TextRecognizer> r) { recognizer_ = std::move(r); }
  const std::shared_ptr<cards::LinkCards::DOIRecords>& doiRecords() const { return doiRecords_; }
  void setDoiRecords(std::shared_ptr<cards::LinkCards::DOIRecords> r) { doiRecords_ = std::move(r); }
  const std::shared_ptr<cards::Zotero::Library>& zotero() const { return zotero_; }
  void setZotero(std::shared_ptr<cards::Zotero::Library> library) { zotero_ = std::move(library); }
  // Pictures whose reading is scheduled and has not come back.
  const std::set<sheets::Uuid>& readingWords() const { return readingWords_; }
  using WordSources = std::vector<std::pair<sheets::Uuid, TextReader::Source>>;
  void readPictureWords(std::shared_ptr<const WordSources> items, size_t next);
  // Writes the words of pictures read meanwhile, as one background change.
  void writeLandedWords();
  // Fills a PDF's card from the record of the DOI its words name; `then` runs when done.
  void lookUpDOI(const sheets::Uuid& id, const std::string& words, std::function<void()> then);
  // Tells the user when a new card's paper is already in their Zotero library.
  void findCardsInZotero(const std::vector<sheets::Uuid>& ids);

 protected:
  std::shared_ptr<platform::TextRecognizer> recognizer_;
  std::shared_ptr<cards::LinkCards::DOIRecords> doiRecords_;
  std::shared_ptr<cards::Zotero::Library> zotero_;
  std::set<sheets::Uuid> readingWords_;
  LandedWords landedWords_;  // read, still in readingWords_, written together
  bool walked_ = false;      // readNewPictureWordsSoon walked, and the events then wait
  bool wordsOwed_ = false;   // and was asked again meanwhile
  bool laterOwed_ = false;   // a walk waits for pictures still being written
  size_t pictureWalks_ = 0;
};

}  // namespace canvas
