// Services the canvas calls while adding things that later work brings: link previews, page
// shots, PDF previews, Markdown page cards and reference lists. Each keeps its name; the stand-ins
// answer none. Previews and page shots are interfaces so the owner (and tests) can hand in one.
// Main thread only.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"

class QObject;

namespace cards {
class PdfFile;
}

namespace canvas {

namespace LinkCards {

// What a link's preview fetch answers.
struct Preview {
  sheets::Card::Kind kind = sheets::Card::Kind::page;
  std::string title;
  std::string site;
  std::optional<std::string> summary, byline, detail;
  std::optional<std::vector<std::string>> authors;
  std::optional<QByteArray> picture, icon;
  bool failed = false;
  std::optional<std::string> file;  // a downloaded file
  std::optional<core::json::Value> record;
};

// Fetches previews; `progress` may be called from any thread, `done` on the main thread.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual void preview(const QUrl& url, std::function<void(std::optional<double>)> progress,
                       std::function<void(Preview)> done) = 0;
};

// The card of a Markdown page's text, its words and the file name it would be kept under.
struct PageCard {
  sheets::Card card;
  std::string words;
  std::string fileName;
};
// Through the core's page card; always answers (CanvasViewers.cpp).
std::optional<PageCard> pageCard(const std::string& text);

}  // namespace LinkCards

// The off-screen page shooter: one page at a time, first come first served.
class PageShots {
 public:
  struct Request {
    QUrl address;
    std::function<void(std::optional<QByteArray>)> done;
  };
  virtual ~PageShots() = default;
  std::deque<Request> waiting;
  // Starts the first waiting request when none is under way.
  void next() {
    if (busy_ || waiting.empty()) return;
    busy_ = true;
    Request request = std::move(waiting.front());
    waiting.pop_front();
    shoot(request.address, [this, done = std::move(request.done)](std::optional<QByteArray> shot) {
      busy_ = false;
      done(std::move(shot));
      next();
    });
  }

 protected:
  // The stand-in has no page to shoot.
  virtual void shoot(const QUrl& /*address*/, std::function<void(std::optional<QByteArray>)> done) {
    done(std::nullopt);
  }

 private:
  bool busy_ = false;
};

namespace MarkdownPages {

struct PdfPreview {
  std::string title, site, detail;
  std::optional<std::string> byline;
  std::optional<QByteArray> picture;
  // The file itself, open, when it was read for the reader.
  std::shared_ptr<cards::PdfFile> file;
};
// Title, file name, author, page count and a picture of the first page; none for a file that is
// no readable PDF (app/cards/MarkdownPages.cpp).
std::optional<PdfPreview> pdfPreview(const std::string& path);
// The same read off the main thread: `done` gets the preview (none when the file is no readable
// PDF) on the main thread while `context` lives, with `late` true when reading took longer than
// its bound. For the reader (`forReader`) the preview holds the open file and no picture.
void readPdfLater(const std::string& path, QObject* context, bool forReader,
                  std::function<void(std::optional<PdfPreview> preview, bool late)> done);

}  // namespace MarkdownPages

}  // namespace canvas
