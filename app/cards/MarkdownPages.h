// Markdown pages edited in place (saved with a merge, styled from the core's spans), the rule for
// the page card size, and pictures of PDF pages for previews and the reader. Main thread only.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/canvasservices/CanvasServices.h"
#include "service/text_functions.h"

namespace cards {
class PdfFile;
}

namespace canvas::MarkdownPages {

// One page being edited: how to read and write its file, and its bytes as last read or written,
// the base of the next merge. The editor shows those bytes as text, invalid UTF-8 replaced.
class Editing {
 public:
  // The file's bytes; none when there is nothing to merge with.
  std::function<std::optional<std::string>()> read;
  // Replaces the file; false when it was left as it was (there, but unreadable).
  std::function<bool(const std::string&)> write;
  std::string loaded;

  struct Saved {
    // `skipped`: the file could not be written; `loaded` stays, so the next save tries again.
    enum class Kind { nothing, written, skipped } kind = Kind::nothing;
    std::string text;  // what the file now holds, as text, when written
  };
  // Writes the editor's text `mine`, merged with what another writer changed since `loaded`.
  // Lines the user left as they were shown keep their bytes, even those that are not UTF-8.
  Saved save(const std::string& mine);
};

// The plain look of page text at `size` points: the system font in the card ink.
QTextCharFormat baseFormat(double size);

// Styles a page's document from the core's spans of its whole text. Formats live in the layout,
// never in the document, so styling never enters the undo stack.
class Highlighter final : public QSyntaxHighlighter {
 public:
  Highlighter(QTextDocument* document, double size);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void readSpans();
  double size_;
  int revision_ = -1;
  std::vector<service::MarkdownSpan> spans_;
  uint64_t longest_ = 0;
  bool queued_ = false;
};

bool allowsPageSize(sheets::Card::Kind kind, const std::optional<std::string>& link);
bool isUsefulTitle(const std::string& title);
// A PNG of the upright page `width` points wide (and at most three widths high).
std::optional<QByteArray> pageThumbnail(cards::PdfFile& file, int page, double width);
// A PNG of `region` (the page's own space) drawn `scale` pixels a point, clipped to the page; none
// when 2 points or less of it lie on the page either way.
std::optional<QByteArray> pageRegionPicture(cards::PdfFile& file, int page, const QRectF& region,
                                            double scale);

}  // namespace canvas::MarkdownPages
