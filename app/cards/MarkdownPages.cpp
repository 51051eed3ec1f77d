/*
 * Saves edited markdown, styles it while it is typed, and reads PDFs into previews. A save puts
 * back bytes the editor couldn't show and merges changes made to the stored text meanwhile. The
 * highlighter parses the whole document once per revision and lets all blocks draw on that one
 * list of spans. PDF previews come from one function, run directly or through readAside, and carry
 * either a first-page picture or the open file.
 */
#include "app/cards/MarkdownPages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "app/cards/PdfLoading.h"
#include "app/cards/PdfPages.h"
#include "app/sheetdrawing/CardArt.h"
#include "service/link_previews.h"

namespace canvas::MarkdownPages {

namespace {

QColor inkAt(double alpha) {
  QColor c = cards::CardArt::ink();
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// A null image gives none, so a page region that failed to render also ends as none here.
std::optional<QByteArray> png(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

// A picture on white, as a page is on paper.
QImage onWhite(const QImage& drawn) {
  QImage out(drawn.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.drawImage(0, 0, drawn);
  return out;
}

// The text as the editor shows it: bytes that aren't UTF-8 turn into replacement characters, so
// this can't be turned back without the original.
std::string shownText(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// `mine` with each line that still reads as a line of `loaded` shown with replacement characters
// given back that line's bytes, in the order they came.
std::string withLoadedBytes(const std::string& mine, std::string_view loaded) {
  // Maps a line as shown to its original bytes, first come first. The views point into `loaded`,
  // which must stay unchanged while the map is in use.
  std::unordered_map<std::string, std::deque<std::string_view>> replaced;
  // The `<=` lets the empty piece after a final newline count as a line: "a\n" gives "a" and "".
  for (size_t at = 0; at <= loaded.size();) {
    size_t end = std::min(loaded.find('\n', at), loaded.size());
    std::string_view line = loaded.substr(at, end - at);
    if (std::string shown = shownText(line); shown != line) replaced[shown].push_back(line);
    at = end + 1;
  }
  if (replaced.empty()) return mine;
  std::string out;
  out.reserve(mine.size());
  for (size_t at = 0; at <= mine.size();) {
    size_t end = std::min(mine.find('\n', at), mine.size());
    std::string line = mine.substr(at, end - at);
    auto found = replaced.find(line);
    // If two loaded lines end in E9 and E8 but look the same when shown, the first match gets E9
    // back and the second E8. A third copy, or a line that was edited, stays as it is in `mine`.
    if (found != replaced.end() && !found->second.empty()) {
      out += found->second.front();
      found->second.pop_front();
    } else {
      out += line;
    }
    if (end < mine.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace

Editing::Saved Editing::save(const std::string& mine) {
  // `mine` came from the shown form, so it is compared with that; comparing it with the raw bytes
  // would make an untouched file with unreadable bytes look edited.
  if (mine == shownText(loaded)) return {};
  std::string bytes = withLoadedBytes(mine, loaded);
  std::optional<std::string> theirs = read ? read() : std::nullopt;
  // The merge takes `bytes`, not `mine`, or lines that merely couldn't be shown would count as
  // edits. When the stored text can't be read, there is nothing to merge with and `bytes` is
  // written.
  std::string text = !theirs || *theirs == loaded ? bytes : service::merge_texts(loaded, bytes, *theirs);
  if (write && !write(text)) return {Saved::Kind::skipped, {}};
  // Moves on only after the write, so a failed one leaves the old base for the next save. The text
  // returned can differ from `mine` by what was merged in.
  loaded = text;
  return {Saved::Kind::written, shownText(text)};
}

QTextCharFormat baseFormat(double size) {
  QTextCharFormat format;
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  format.setFont(font);
  format.setForeground(cards::CardArt::ink());
  return format;
}

Highlighter::Highlighter(QTextDocument* document, double size) : QSyntaxHighlighter(document), size_(size) {
  rehighlight();  // at once, not after the next turn of the event loop
}

// Runs for each block but parses only when the document's revision has changed.
void Highlighter::readSpans() {
  if (!document() || document()->revision() == revision_) return;
  const bool first = revision_ < 0;
  revision_ = document()->revision();
  const QString text = document()->toPlainText();
  std::vector<service::MarkdownSpan> spans = service::markdown_spans(text.toStdString());
  const auto length = static_cast<uint64_t>(text.size());
  // Spans past the text's end or without length are dropped; an end before the start would also
  // wrap round in the unsigned subtraction below.
  std::erase_if(spans, [&](const service::MarkdownSpan& s) { return s.end > length || s.start >= s.end; });
  // highlightBlock searches by start and needs this order; spans with the same start keep the
  // core's order.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  longest_ = 0;
  for (const auto& s : spans) longest_ = std::max(longest_, s.end - s.start);
  // An edit in one block can restyle others (a fence opened above them): style all again once.
  if (!first && spans != spans_ && !queued_) {
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
      queued_ = false;
      rehighlight();
    });
  }
  spans_ = std::move(spans);
}

void Highlighter::highlightBlock(const QString& text) {
  readSpans();
  const auto blockStart = static_cast<uint64_t>(currentBlock().position());
  const auto blockEnd = blockStart + static_cast<uint64_t>(text.size());
  // One format per character, so that overlapping spans can add to each other.
  std::vector<QTextCharFormat> formats(static_cast<size_t>(text.size()), baseFormat(size_));
  if (!spans_.empty() && !text.isEmpty()) {
    // A span may start in an earlier block, but none is longer than `longest_`. With a block at
    // 500 and a longest span of 120 the search starts at 380: one that starts at 379 ends by 499.
    const uint64_t from = blockStart > longest_ ? blockStart - longest_ : 0;
    auto first = std::lower_bound(spans_.begin(), spans_.end(), from,
                                  [](const service::MarkdownSpan& s, uint64_t at) { return s.start < at; });
    std::vector<const service::MarkdownSpan*> here;
    for (auto it = first; it != spans_.end() && it->start < blockEnd; ++it)
      if (it->end > blockStart) here.push_back(&*it);
    using Kind = core::pages::SpanKind;
    // Applies one style to the part of each span inside this block. The order of the calls below
    // matters: heading and code set a whole font, then strong and emphasis change the font they
    // find, and marks come last so that their faded colour wins.
    auto each = [&](std::initializer_list<Kind> kinds,
                    const std::function<void(QTextCharFormat&, const service::MarkdownSpan&)>& apply) {
      for (const auto* span : here) {
        if (std::find(kinds.begin(), kinds.end(), span->kind) == kinds.end()) continue;
        uint64_t a = std::max(span->start, blockStart) - blockStart;
        uint64_t b = std::min(span->end, blockEnd) - blockStart;
        for (uint64_t i = a; i < b; ++i) apply(formats[i], *span);
      }
    };
    static constexpr std::array<double, 6> kScales{1.75, 1.45, 1.25, 1.12, 1.05, 1.0};
    each({Kind::Heading}, [&](QTextCharFormat& f, const service::MarkdownSpan& s) {
      QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
      // Text of size 14 gives 24.5 at level 1 and 14 at level 6; levels outside 1 to 6 take the
      // nearest.
      font.setPointSizeF(size_ * kScales[std::clamp<int>(s.level, 1, 6) - 1]);
      font.setBold(true);
      f.setFont(font);
    });
    each({Kind::Code}, [&](QTextCharFormat& f, const service::MarkdownSpan&) {
      QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      font.setPointSizeF(size_ * 0.9);
      font.setWeight(QFont::Normal);
      f.setFont(font);
      f.setBackground(inkAt(0.06));
    });
    each({Kind::Strong, Kind::Emphasis}, [&](QTextCharFormat& f, const service::MarkdownSpan& s) {
      QFont font = f.font();
      if (s.kind == Kind::Strong)
        font.setBold(true);
      else
        font.setItalic(true);
      f.setFont(font);
    });
    each({Kind::Link, Kind::Quote}, [&](QTextCharFormat& f, const service::MarkdownSpan& s) {
      f.setForeground(s.kind == Kind::Link ? QColor::fromRgbF(0.2f, 0.35f, 0.75f) : inkAt(0.75));
    });
    each({Kind::Mark},
         [&](QTextCharFormat& f, const service::MarkdownSpan&) { f.setForeground(inkAt(0.3)); });
  }
  // Neighbours with equal formats are set in one call.
  for (qsizetype i = 0; i < text.size();) {
    qsizetype j = i + 1;
    while (j < text.size() && formats[j] == formats[i]) ++j;
    setFormat(static_cast<int>(i), static_cast<int>(j - i), formats[i]);
    i = j;
  }
}

// Needs both a valid http or https address and one of the kinds listed; a pdf or image card is
// refused even with such a link.
bool allowsPageSize(sheets::Card::Kind kind, const std::optional<std::string>& link) {
  using K = sheets::Card::Kind;
  if (!link) return false;
  QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
    return false;
  switch (kind) {
    case K::page:
    case K::video:
    case K::article:
    case K::paper:
    case K::repo:
    case K::post:
    case K::markdown:
      return true;
    default:
      return false;
  }
}

bool isUsefulTitle(const std::string& title) {
  QString text = QString::fromStdString(title);
  // Counts whole characters, not UTF-16 units: two emoji are four units but still too short.
  if (text.toUcs4().size() < 3) return false;
  text = text.toLower();
  if (text.startsWith(QLatin1String("microsoft word")) || text.startsWith(QLatin1String("untitled")))
    return false;
  for (const char* end : {".pdf", ".doc", ".docx", ".tex", ".dvi", ".indd"})
    if (text.endsWith(QLatin1String(end))) return false;
  return true;
}

std::optional<QByteArray> pageThumbnail(cards::PdfFile& file, int page, double width) {
  QSizeF upright = file.uprightSize(page);
  if (width <= 0 || upright.isEmpty()) return std::nullopt;
  // Fits the page into a box three times as high as wide. At width 600, a strip of 100 by 1000
  // becomes 180 by 1800.
  QSizeF fitted = upright.scaled(QSizeF(width, 3 * width), Qt::KeepAspectRatio);
  QSize pixels = fitted.toSize().expandedTo(QSize(1, 1));
  QImage drawn = file.render(page, pixels);
  if (drawn.isNull() || drawn.width() <= 0) return std::nullopt;
  return png(onWhite(drawn));
}

std::optional<QByteArray> pageRegionPicture(cards::PdfFile& file, int page, const QRectF& region,
                                            double scale) {
  if (page < 0 || page >= file.pageCount()) return std::nullopt;
  cards::PageTurn turn = file.turn(page);
  // The region is turned to the upright page first and then clipped to it, so a part that hangs
  // over the edge is cut off.
  QRectF shown = turn.shownRect(region).intersected(QRectF(QPointF(0, 0), turn.upright()));
  if (!(shown.width() > 2 && shown.height() > 2)) return std::nullopt;
  return png(onWhite(file.renderPart(page, shown, scale)));
}

namespace {

std::optional<PdfPreview> previewOf(const std::string& path, bool forReader) {
  auto file = cards::PdfFile::open(QString::fromStdString(path));
  if (!file) return std::nullopt;
  namespace fs = std::filesystem;
  PdfPreview preview;
  std::string title = service::squash_spaces(file->title().toStdString());
  // A title of no use gives way to the file's name without its extension: "paper.pdf" is titled
  // "paper".
  preview.title = isUsefulTitle(title) ? title : fs::path(path).stem().string();
  preview.site = fs::path(path).filename().string();
  std::string byline = service::squash_spaces(file->author().toStdString());
  if (!byline.empty()) preview.byline = byline;
  int pages = file->pageCount();
  preview.detail = pages == 1 ? std::string("1 page") : std::to_string(pages) + " pages";
  if (forReader) {
    // The file may have been opened on another thread, so it is handed to the application's thread
    // once all reading here is done.
    file->handTo(QCoreApplication::instance()->thread());
    preview.file = std::move(file);
  } else {
    preview.picture = pageThumbnail(*file, 0, 600);
  }
  return preview;
}

}  // namespace

std::optional<PdfPreview> pdfPreview(const std::string& path) { return previewOf(path, false); }

void readPdfLater(const std::string& path, QObject* context, bool forReader,
                  std::function<void(std::optional<PdfPreview> preview, bool late)> done) {
  cards::readAside<std::optional<PdfPreview>>(
      [path, forReader] { return previewOf(path, forReader); }, context,
      [done = std::move(done)](std::optional<std::optional<PdfPreview>> read) {
        // The outer optional is empty when readAside brought no result, which is passed on as
        // late; the inner one is empty when the PDF couldn't be opened.
        if (!read) return done(std::nullopt, true);
        done(std::move(*read), false);
      });
}

}  // namespace canvas::MarkdownPages
