// The card viewers the canvas opens over or beside a card: the PDF reader, the video player, the
// live pages, the web peek, the note and page reader and the Zotero peek. The canvas knows them
// only through these interfaces and makes them through a factory, so the real components (web and
// PDF views, kept out of this header) and the fakes of the tests are interchangeable. Frames are
// in the canvas's y-up view points. Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/canvasservices/CanvasServices.h"
#include "app/canvasservices/ViewerHandles.h"
#include "app/sheets/Sheet.h"
#include "service/text_functions.h"
#include "service/zotero.h"

class QWidget;

namespace canvas::viewers {

class Viewer {
 public:
  virtual ~Viewer() = default;
  virtual void setFrame(const QRectF& frame) = 0;
  virtual QRectF frame() const = 0;
  // Gives the view that takes the keyboard the focus.
  virtual void focus() = 0;
  // Whether the keyboard focus is inside the viewer.
  virtual bool hasFocus() const { return false; }
  // The view inside that scrolls with the arrow, page, space, Home and End keys; none without one.
  virtual QWidget* keyView() { return nullptr; }
  // Takes the view off the canvas and lets it go; a view may be inside one of its own callbacks,
  // so the real ones are deleted later.
  virtual void dispose() { delete this; }
};

class PDFReader : public Viewer {
 public:
  std::string file;  // the picture's file text
  std::function<void(const QByteArray& data, int64_t page, std::optional<QRectF> region)> onStickPicture;
  std::function<void(const sheets::Uuid& thing)> onShowTaken;
  std::function<void(const std::string& words, int64_t page)> onStickWords;
  std::function<void()> onClose;
  // Ctrl-scroll over the page zoomed it.
  std::function<void()> onScrollZoom;
  virtual void showTaken(const std::vector<service::TakenFromPdf>& taken) = 0;
  // The keyboard focus is inside the reader or the mouse is over it.
  virtual bool isActive() const { return hasFocus(); }
  // While the reader has the focus: "=" and "+" zoom in by 1.25, "-" and "_" out by 0.8, "0" fits
  // (each with ⌘, which the canvas checks). True when the key was taken.
  virtual bool zoomKey(const std::string& characters) {
    (void)characters;
    return false;
  }
};

class Player : public Viewer {
 public:
  sheets::Uuid card;
  std::function<void()> onClose;
  std::function<void(QPointF windowPoint)> onGrab, onDrag;
  std::function<void()> onLetGo;
  std::function<void(int64_t second)> onStickMoment;
};

class LivePage : public Viewer {
 public:
  sheets::Uuid card;
  double barHeight = 0;
  bool active = false;   // media may play
  bool drawing = false;  // a drawing tool is in hand
  std::function<void(const std::string& words, const std::string& address,
                     const std::optional<std::string>& title)>
      onStickWords;
  std::function<void(const std::string& address, const std::optional<std::string>& title)> onAddPage;
  std::function<void()> onReset;
  // Open in Browser, with the address of the page shown.
  std::function<void(const std::string& address)> onOpenInBrowser;
  virtual void setHidden(bool hidden) = 0;
  // Lays out the page and its strip again from `barHeight`, `active` and `drawing`.
  virtual void relayout() = 0;
  // Pauses the media that plays (false), or plays again what it paused (true).
  virtual void setMediaActive(bool active) = 0;
  // Before the page goes: its scroll channel object is deregistered and loading stops.
  virtual void shutDown() = 0;
};

class WebPeek : public Viewer {
 public:
  std::function<void()> onClose;
  std::function<void(const std::string& words, const std::string& address,
                     const std::optional<std::string>& title)>
      onStickWords;
  std::function<void(const std::string& address, const std::optional<std::string>& title)> onAddPage;
  // Open in Browser, with the address of the page shown; the peek has asked to close first.
  std::function<void(const std::string& address)> onOpenInBrowser;
};

class NotePreview : public Viewer {
 public:
  virtual bool isEditing() const = 0;
  std::function<void()> onClose;
  std::function<void(const std::string& words, const std::string& noteTitle, const std::string& noteAddress)>
      onStickWords;
  std::function<void(const std::string& address)> onAddNote;
  std::function<void(const std::string& text)> onSaved;
};

class ZoteroPeek : public Viewer {
 public:
  std::function<void()> onClose, onReadPDF, onCopyBibTeX;
  std::function<void(const std::string&address)> onOpenPage, onOpenSheet;
  std::function<void(const std::string& text)> onSay;
  std::function<void(const std::string& itemKey)> onShowInZotero;
  std::function<void(const std::string& words)> onStickWords;
  std::function<void(const service::ZoteroItem& item)> onUpdated;
};

// Makes the viewers; each is shown on the canvas at once. The PDF reader is over the document
// `opened` (read off the main thread), none without one.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual Held<PDFReader> pdfReader(const std::string& file, const std::string& path,
                                    const std::string& title, int64_t firstPage, const QRectF& frame,
                                    std::shared_ptr<cards::PdfFile> opened) = 0;
  virtual Held<Player> player(const sheets::Uuid& card, const std::string& videoID, const std::string& title,
                              std::optional<int64_t> startSecond, const QRectF& frame) = 0;
  virtual Held<LivePage> livePage(const sheets::Uuid& card, const std::string& address,
                                  const std::optional<QImage>& still) = 0;
  virtual Held<WebPeek> webPeek(const std::string& address, const std::string& title,
                                const std::optional<std::string>& wordsToFind, const QRectF& frame) = 0;
  virtual Held<NotePreview> notePreview(const std::string& vaultName, const std::string& notePath,
                                        const std::optional<std::string>& filePath,
                                        const std::optional<std::string>& pageTitle, const QRectF& frame,
                                        const std::optional<sheets::Card>& savedCard,
                                        const std::optional<std::string>& wordsToFind) = 0;
  virtual Held<ZoteroPeek> zoteroPeek(const sheets::Card& card, bool hasPDF, bool refresh,
                                      const QRectF& frame) = 0;
  // The shooter of page cards' shots, shared by every canvas; none without one.
  virtual PageShots* pageShots() { return nullptr; }
  // The "linkHosts" setting (host → base address), for the viewers that load outside pages.
  virtual void useHosts(std::map<std::string, std::string> hosts) { (void)hosts; }
};

// The real viewers live in a library of their own that only the application links, so the
// canvas asks for them through this: the application names its maker once, before any canvas is
// made; without one a canvas opens no viewers. The factory made is a child of `canvas`.
using MakeFactory = Factory* (*)(QWidget* canvas);
void useFactories(MakeFactory make);
Factory* factoryFor(QWidget* canvas);

}  // namespace canvas::viewers
