#include "app/canvas/Recognition.h"

#include <QCoreApplication>
#include <QPdfDocument>
#include <QString>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <variant>
#include <vector>

#include "app/cards/PdfPages.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/SheetPictures.h"
#include "app/threads/Handoff.h"
#include "core/store/files.h"
#include "service/citations.h"
#include "service/link_previews.h"
#include "service/zotero.h"

namespace canvas::TextReader {

namespace fs = std::filesystem;

namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<Source> pictureOf(const sheets::Uuid& id) {
  std::string where = sheets::Pictures::pictureLocation(id);
  if (where.empty() || !exists(where)) return std::nullopt;
  return Source{Source::Kind::picture, where};
}

QString cut(const QString& text, int most) { return text.size() > most ? text.left(most) : text; }

}  // namespace

std::optional<Source> source(const sheets::SheetImage& image) {
  if (image.file) {
    // Told by name first: every change asks this of each file on the sheet, and looking for a
    // file may go through every sheet folder.
    std::string ext = fs::path(image.file->c_str()).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".pdf") return std::nullopt;
    std::optional<std::string> path = sheets::AttachedFiles::fileURL(*image.file);
    if (!path) path = core::store::confined(sheets::Pictures::workingFolder() + "/files", *image.file);
    if (!path || !exists(*path)) return std::nullopt;
    return Source{Source::Kind::pdf, *path};
  }
  if (image.card) {
    if (image.card->kind != sheets::Card::Kind::image && !image.card->page) return std::nullopt;
    if (!image.card->picture) return std::nullopt;
    return pictureOf(*image.card->picture);
  }
  if (image.link) return std::nullopt;
  return pictureOf(image.id);
}

std::string inReadingOrder(std::vector<platform::TextLine> lines) {
  auto middle = [](const platform::TextLine& l) { return l.y + l.h / 2; };
  std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
    double higher = middle(a) - middle(b);
    if (std::abs(higher) > 0.01) return higher > 0;
    return a.x < b.x;
  });
  std::string text;
  for (const auto& line : lines) {
    if (line.text.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line.text;
  }
  return text;
}

std::optional<std::string> readImage(const QImage& picture, platform::TextRecognizer& recognizer) {
  auto lines = recognizer.lines(picture);
  if (!lines) return std::nullopt;
  return inReadingOrder(std::move(*lines));
}

std::optional<std::string> read(const Source& source, platform::TextRecognizer& recognizer) {
  if (source.kind == Source::Kind::picture) {
    // The sheet's folder is shaped by others too: a link or a pipe there reads as no picture.
    auto bytes = core::store::read_plain(source.path);
    if (!bytes || !*bytes) return std::string();
    QImage picture = QImage::fromData(QByteArray::fromStdString(**bytes));
    if (picture.isNull()) return std::string();
    auto text = readImage(picture, recognizer);
    if (!text) return std::nullopt;
    return cut(QString::fromStdString(*text), kMostCharacters).toStdString();
  }
  // Checked first: some page trees make Qt's library go round for ever.
  platform::OpenedFile file(QString::fromStdString(source.path));
  if (!cards::drawablePages(file)) return std::string();
  QPdfDocument document;
  if (document.load(file.path()) != QPdfDocument::Error::None) return std::string();
  QString gathered;
  bool engineFailed = false;
  int pages = std::min(document.pageCount(), kMostPages);
  for (int page = 0; page < pages; ++page) {
    if (gathered.size() > kMostCharacters - 1) break;
    QString text = document.getAllText(page).text().trimmed();
    if (text.size() <= kFewCharacters) {
      QSizeF size = document.pagePointSize(page);
      double longest = std::max(size.width(), size.height());
      if (longest > 0) {
        double scale = std::min(2400 / longest, 3.0);
        QImage shot = document.render(page, (size * scale).toSize());
        if (!shot.isNull()) {
          auto read = readImage(shot, recognizer);
          if (!read) engineFailed = true;
          text = QString::fromStdString(read.value_or(std::string()));
        }
      }
    }
    if (text.isEmpty()) continue;
    if (!gathered.isEmpty()) gathered += QStringLiteral("\n\n");
    gathered += text;
  }
  if (engineFailed) return std::nullopt;
  return cut(gathered, kMostCharacters).toStdString();
}

std::optional<std::string> findDOI(const std::string& text) {
  std::string head = QString::fromStdString(text).left(5000).toStdString();
  for (const std::string& link : service::citation_links_in_one(head)) {
    auto kind = service::link_kind(link);
    if (auto* doi = std::get_if<core::linkcards::kinds::Doi>(&kind)) return doi->doi;
    if (auto* arxiv = std::get_if<core::linkcards::kinds::Arxiv>(&kind))
      return "10.48550/arXiv." + service::without_version(arxiv->id);
  }
  return std::nullopt;
}

namespace {

std::mutex poolsLock;
std::vector<QThreadPool*>& pools() {
  static auto* made = new std::vector<QThreadPool*>;
  return *made;
}

}  // namespace

// Counts the application's quits (a test program runs and quits its loop many times).
std::atomic<uint64_t> quits{0};

uint64_t quitsSoFar() { return quits.load(std::memory_order_relaxed); }

QThreadPool& newReadingPool(int threads) {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(threads);
  // Its threads keep the text they shaped for others to draw, which goes with them.
  pool->setExpiryTimeout(-1);
  {
    std::lock_guard hold(poolsLock);
    pools().push_back(pool);
  }
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, pool, [pool] {
      quits.fetch_add(1, std::memory_order_relaxed);
      pool->clear();
      // A reading of one long stroke ran for minutes: quitting waits a moment, not for it.
      threads::waitForDone(*pool, kQuitGraceMs);
    });
  return *pool;
}

bool readingsRunning() {
  std::lock_guard hold(poolsLock);
  return std::any_of(pools().begin(), pools().end(),
                     [](QThreadPool* p) { return p->activeThreadCount() > 0; });
}

void finishReadings() {
  std::vector<QThreadPool*> all;
  {
    std::lock_guard hold(poolsLock);
    all = pools();
  }
  for (QThreadPool* pool : all) {
    pool->clear();
    threads::waitForDone(*pool);
  }
}

}  // namespace canvas::TextReader
