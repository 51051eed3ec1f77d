// What callers outside the pointer put on the sheet on screen or change in it, by the things' ids
// and places rather than by presses: the agent's edits and the import panel's cards. Each change
// goes through the canvas's history as the user's own would. `CanvasModel` implements it.
// Main thread only.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/CanvasReading.h"
#include "app/sheets/SheetEdits.h"

namespace cards::SheetCards {
struct Ref;
}

namespace canvas {

class PdfReads;

// A card to add, with the address or the kept file it opens.
struct CardItem {
  sheets::Card card;
  std::optional<std::string> link, file;
};

class CanvasEditing : public virtual CanvasReading {
 public:
  // --- history ------------------------------------------------------------------------------------
  virtual sheets::SheetEdits& edits() = 0;
  virtual void setDirty(bool dirty) = 0;
  // Closes the pending change; outside agent runs the next change is a new undo step.
  virtual void beginChange() = 0;
  virtual void rollBack(int64_t mark) = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
  // Parts in place, nothing pending, the document forgotten.
  virtual void loadParts(sheets::SheetEdits::Contents contents) = 0;
  virtual void redrawAll() = 0;
  // Marks the whole view for display.
  virtual void display() = 0;

  // --- the parts changed in place --------------------------------------------------------------
  virtual void changeStrokes(const std::function<void(std::vector<sheets::Stroke>&)>& change) = 0;
  virtual void changeImages(const std::function<void(std::vector<sheets::SheetImage>&)>& change) = 0;
  // On top of the others, which keep the boxes measured of them.
  virtual void addStroke(sheets::Stroke stroke) = 0;
  // Nothing is redrawn or committed.
  virtual void setPins(std::vector<sheets::Pin> pins) = 0;
  virtual void setThreads(std::vector<sheets::PinThread> threads) = 0;
  // After a change the strokes' observer did not see.
  virtual void forgetStrokeBoxes() = 0;
  virtual void endTyping() = 0;
  virtual void putDown() = 0;

  // --- things by id --------------------------------------------------------------------------------
  // The one stroke (with a key) or picture whose id begins with `text`, trimmed and lowercased.
  virtual std::optional<Item> itemForIdPrefix(const std::string& text) const = 0;
  virtual sheets::Uuid thingID(const Item& item) = 0;
  virtual sheets::Uuid settleNewNote() = 0;
  // Offers a stroke just put down to the group of what it lies on.
  virtual void autoGroup(size_t index) = 0;

  // --- edits of named things ----------------------------------------------------------------
  virtual void setView(bool hint, double newZoom, QPointF newOffset) = 0;
  virtual void fitRect(const QRectF& box, double maxZoom) = 0;
  virtual void moveThings(const std::vector<Item>& items, std::optional<QPointF> to,
                          std::optional<QPointF> by) = 0;
  virtual bool resizeThing(const Item& item, double width, std::optional<double> height) = 0;
  virtual bool editText(const Item& item, const std::string& text) = 0;
  virtual void deleteThings(const std::vector<Item>& items) = 0;
  virtual std::optional<sheets::Uuid> groupThings(const std::vector<Item>& items) = 0;
  virtual void ungroupThings(const std::vector<Item>& items) = 0;
  virtual bool disconnectThings(const Item& a, const Item& b) = 0;
  virtual void arrangeThings(const std::vector<Item>& items, bool toFront) = 0;
  // Depths and keys filled, pins on nothing and their threads dropped; nothing committed.
  virtual void dropLooseEnds() = 0;

  // --- adding things --------------------------------------------------------------------------
  // Things given no place (`at` none) land on the landing spots; at a place, they cascade from it.
  virtual int addCards(const std::vector<CardItem>& items, std::optional<QPointF> at) = 0;
  virtual bool addCard(const CardItem& item) = 0;
  virtual int addCardGroup(const std::vector<CardItem>& items) = 0;
  virtual void addSheetCard(const cards::SheetCards::Ref& ref, std::optional<QPointF> at) = 0;
  virtual int addObsidianCards(const std::vector<std::pair<sheets::Card, std::string>>& notes,
                               std::optional<QPointF> at) = 0;
  virtual int addPictures(const std::vector<QByteArray>& datas, std::optional<QPointF> at,
                          const std::vector<std::optional<std::string>>& files = {}) = 0;
  virtual void addFiles(const std::vector<std::string>& paths, std::optional<QPointF> at) = 0;
  virtual void addLinkCards(const std::vector<std::string>& links, std::optional<QPointF> at) = 0;
  virtual void addQuote(const std::string& words, const std::string& source, std::optional<QPointF> at) = 0;
  virtual sheets::Uuid placeWords(const std::string& text, std::optional<double> fontSize,
                                  const QColor& colour, QPointF at) = 0;
  // Joins the group of what it is stuck on unless `stuck` is false.
  virtual sheets::Uuid placeSticker(const std::string& sticker, std::optional<double> angle, QPointF at,
                                    double size, bool stuck = true) = 0;
  // Copies under way on workers.
  virtual int copying() const = 0;
  // PDFs placed as tiles while they are read aside.
  virtual PdfReads& pdfReads() = 0;

 protected:
  ~CanvasEditing() = default;
};

}  // namespace canvas
