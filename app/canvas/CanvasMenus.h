// What a right-click and a card offer: the context menu and its actions, opening cards here, in
// their own application or the browser, copying their links, citations, words and pictures,
// grabbing pictures by the tape, and dragging things off the sheet to other applications.
#pragma once

#include "app/canvas/CanvasState.h"

namespace canvas {

class CanvasMenus : public CanvasPart<CanvasMenus> {
 public:
  bool pressPictureTape(QPointF p, const Pointer& event);
  void dragOut(const std::pair<IndexSet, IndexSet>& things);  // DragOut.cpp
  // The one picked card, file or link.
  std::optional<size_t> pickedThing() const override { return pickedCard(); }
  bool openThing(size_t image, bool ownApplication);
  void copyLink(size_t image) { copyPictureLink(image); }
  void copyCitations() { copyCitations(selectedImages_); }
  // (CanvasMenus.cpp, CanvasMenus_cards.cpp, CanvasMenus_tape.cpp, DragOut.cpp)
  // The menu for a right-click at `viewPoint`; none opens no menu. A click on a thing picks it.
  std::optional<Menu> contextMenu(QPointF viewPoint);
  // Runs a menu item's action on the canvas.
  void perform(const MenuItem& item);
  // The citation texts of the sources among these pictures, one per source.
  std::vector<std::string> pictureSources(const IndexSet& pictures) const;
  bool pickedInGroup() const;
  // The one picked picture with a link, a file or a card; none when not exactly one.
  std::optional<size_t> pickedCard() const;
  bool isCardOrFile(size_t index) const;
  struct TidyBlocks {
    std::vector<std::pair<IndexSet, IndexSet>> blocks;
    std::optional<size_t> area;  // the area whose inside is tidied
  };
  // The things that move together when the picked things are tidied, in order.
  TidyBlocks tidyBlocks() const;
  // Steps into the group one level inside the scope that holds the first picked thing.
  void selectInside();
  // Keeps the files a copied clipping's pictures need in the copied-things folder, so a paste
  // after the sheet changed, or on another sheet, still finds them.
  static void stashCopied(const std::vector<sheets::SheetImage>& clippingPictures);

  void openHere(size_t index);
  void openElsewhere(size_t index);
  void openOutside(size_t index);
  void openInBrowser(const sheets::SheetImage& picture);
  // The first picture with this id; none for data that is no id or an id no picture has.
  std::optional<size_t> itemPicture(const MenuItem::Data& data) const;
  // Hands an address to the desktop: web addresses and safe local files only; false otherwise.
  bool openURL(const QUrl& url);
  void afterOpenedOutside() {
    if (hooks_.onOpenedOutside) hooks_.onOpenedOutside();
  }

  // Copies to the clipboard (CanvasMenus_cards.cpp).
  void copyPictureLink(size_t index);
  void copyCitations(const IndexSet& pictures);
  void saveAllBibTeX();
  void copyWords(size_t index);
  void copyImage(size_t index);
  // A card drawn into its frame's size at two pixels a point; none when it can't be made.
  std::optional<QImage> cardImage(const sheets::SheetImage& picture) const;
  std::vector<std::string> bibtexEntries(const std::vector<sheets::SheetImage>& pictures,
                                         bool saved) const override;

  // Grabbing pictures by the tape and the corner (CanvasMenus_tape.cpp).
  std::pair<double, double> lineUp(LiningUp& lining, const IndexSet& strokes, const IndexSet& images,
                                   bool free, double dx, double dy);
  using DragPayload = canvas::DragPayload;
  std::optional<DragPayload> dragPayload(const sheets::SheetImage& picture);
  std::optional<DragPayload> dragPayload(const std::pair<IndexSet, IndexSet>& things) const;
  void dragOutPicture(const sheets::SheetImage& picture);

 protected:
};

}  // namespace canvas
