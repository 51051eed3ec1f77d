#include "app/sheetdrawing/CardArt.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "app/paint/Primitives.h"
#include "app/sheetdrawing/DrawnLayers.h"
#include "app/sheets/AttachedFiles.h"
#include "app/sheets/Cards.h"
#include "app/sheets/SheetPictures.h"
#include "app/typefaces/FontFaces.h"

namespace cards::CardArt {
namespace {

struct Metrics {
  double width, margin, pictureCap;
  int titleLines, summaryLines, bylineLines;
  double hand, serif, small;
};

Metrics metrics(Card::Size size) {
  switch (size) {
    case Card::Size::chip:
      return {220, 8, 0, 1, 0, 0, 12, 13, 10.5};
    case Card::Size::card:
      return {240, 12, 135, 2, 5, 1, 13, 16, 10.5};
    case Card::Size::large:
      return {340, 14, 220, 4, 18, 2, 15, 19, 11.5};
    case Card::Size::page:
      return {480, 8, 0, 1, 0, 0, 12, 12, 10.5};
  }
  return {};
}

bool isSerif(Card::Kind kind) {
  return kind == Card::Kind::article || kind == Card::Kind::paper || kind == Card::Kind::pdf;
}

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  font.setWeight(weight);
  font.setPointSizeF(size);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}
QFont georgia(double size, bool italic = false) {
  QFont font = look::faceFont(look::Face::georgia, size);
  font.setItalic(italic);
  return font;
}
QFont hand(double size) { return look::faceFont(look::Face::chalkboard, size); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The bytes of a card's text that its drawing may read, at each end: a card shows at most some
// 8,000 characters of a text (a large card's summary, see shown), at most 3 bytes each, from its
// start, or its end when elided at its head or middle.
constexpr size_t kShownBytes = size_t{1} << 16;
// A text no longer than this is drawn whole (a few bytes over both ends' leave nothing to cut).
constexpr size_t kUncutBytes = 2 * kShownBytes + 8;

// `text` with its middle left out when it is longer than a card can show, cut between whole
// characters: what it shows stays the same and a huge text is never copied, hashed or measured.
std::string shownEnds(const std::string& text) {
  if (text.size() <= kUncutBytes) return text;
  auto within = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  size_t head = kShownBytes, tail = text.size() - kShownBytes;
  while (head > 0 && within(head)) --head;
  while (tail < text.size() && within(tail)) ++tail;
  return text.substr(0, head) + text.substr(tail);
}

std::optional<std::string> shownEnds(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return shownEnds(*text);
}

// The parts of the card its drawing reads, texts cut to what shows: the layouts and layers are
// named by it, not by the record, authors or a text's unseen middle.
Card drawnCard(const Card& card) {
  Card drawn;
  drawn.kind = card.kind;
  drawn.size = card.size;
  drawn.title = shownEnds(card.title);
  drawn.site = shownEnds(card.site);
  drawn.summary = shownEnds(card.summary);
  drawn.byline = shownEnds(card.byline);
  drawn.detail = shownEnds(card.detail);
  drawn.picture = card.picture;
  drawn.icon = card.icon;
  drawn.shot = card.shot;
  drawn.loading = card.loading;
  drawn.note = shownEnds(card.note);
  drawn.missing = shownEnds(card.missing);
  return drawn;
}

// Whether drawnCard(card) would be the card itself, which then needs no copy.
bool isDrawnForm(const Card& card) {
  auto whole = [](const std::optional<std::string>& text) { return !text || text->size() <= kUncutBytes; };
  return !card.authors && !card.page && !card.region && !card.zotero && !card.readwise && !card.record &&
         card.title.size() <= kUncutBytes && card.site.size() <= kUncutBytes && whole(card.summary) &&
         whole(card.byline) && whole(card.detail) && whole(card.note) && whole(card.missing);
}

// The card as drawnCard gives it, copied only when it differs.
const Card& drawnForm(const Card& card, std::optional<Card>& made) {
  return isDrawnForm(card) ? card : made.emplace(drawnCard(card));
}

double advance(const QString& text, const QFont& font) {
  return QFontMetricsF(font, look::measuringDevice()).horizontalAdvance(text);
}

std::shared_ptr<QTextLayout> shapeLine(const QString& text, const QFont& font) {
  auto shaped = std::make_shared<QTextLayout>(text, font, look::measuringDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  shaped->setTextOption(option);
  shaped->beginLayout();
  QTextLine line = shaped->createLine();
  if (line.isValid()) line.setLineWidth(std::numeric_limits<float>::max() / 4);
  shaped->endLayout();
  return shaped;
}

// The word-wrapped lines of `text` in `width`: (start, length) in its characters.
std::vector<std::pair<int, int>> wrapped(const QString& text, const QFont& font, double width) {
  std::vector<std::pair<int, int>> out;
  if (text.isEmpty()) return out;
  QTextLayout shaped(text, font, look::measuringDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  shaped.setTextOption(option);
  shaped.beginLayout();
  for (QTextLine line = shaped.createLine(); line.isValid(); line = shaped.createLine()) {
    line.setLineWidth(std::max(width, 1.0));
    out.emplace_back(line.textStart(), line.textLength());
  }
  shaped.endLayout();
  return out;
}

QString withBreaks(QString text) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

Qt::TextElideMode elideMode(Break mode) {
  switch (mode) {
    case Break::truncateMiddle:
      return Qt::ElideMiddle;
    case Break::truncateHead:
      return Qt::ElideLeft;
    default:
      return Qt::ElideRight;
  }
}

// Shapes the lines whose bottom lies in the rectangle; when text remains, the last kept one is
// elided.
// At most the characters that `lines` lines of `width` points can show, glyphs being at least a
// point wide: a huge summary is never shaped whole.
qsizetype shown(int lines, double width) {
  // Counted in doubles: a card may be far wider than any text is long.
  const double most = (lines + 1.0) * (std::ceil(std::max(width, 1.0)) + 1);
  return most < 1e15 ? static_cast<qsizetype>(most) : qsizetype{1'000'000'000'000'000};
}

void shapeLines(Text& t) {
  t.lines.clear();
  QFontMetricsF metrics(t.font, look::measuringDevice());
  double lh = lineHeight(t.font);
  double width = t.rect.width();
  auto fits = [&](size_t i) { return i * (lh + t.spacing) + lh <= t.rect.height() + 0.01; };
  if (t.lineBreak != Break::wordWrap) {
    if (t.string.isEmpty() || !fits(0)) return;
    qsizetype most = shown(3, width);
    QString line = t.string;
    if (line.size() > most) {
      if (t.lineBreak == Break::truncateTail)
        line = line.left(most);
      else if (t.lineBreak == Break::truncateHead)
        line = line.right(most);
      else
        line = line.left(most / 2) + line.right(most / 2);
    }
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(line) > width)
      line = metrics.elidedText(line, elideMode(t.lineBreak), width);
    t.lines.push_back({shapeLine(line, t.font), 0});
    return;
  }
  int kept =
      canvas::clampedInt(std::floor((t.rect.height() + 0.01 + t.spacing) / (lh + t.spacing)), 0, INT_MAX - 1);
  QString text = withBreaks(t.string.left(shown(std::max(kept, 0) + 1, width)));
  auto lines = wrapped(text, t.font, width);
  for (size_t i = 0; i < lines.size() && fits(i); ++i) {
    auto [start, length] = lines[i];
    QString piece = text.mid(start, length);
    if (i + 1 < lines.size() && !fits(i + 1)) {
      QString rest = text.mid(start, shown(2, width));
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      piece = metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    while (piece.endsWith(QChar::LineSeparator)) piece.chop(1);
    t.lines.push_back({shapeLine(piece, t.font), i * (lh + t.spacing)});
  }
}

// Top-down placement: y measured downwards from the card's top edge.
struct Placer {
  Layout layout;
  std::vector<QRectF> textRects;

  void text(QString string, QFont font, QColor colour, Break mode, double spacing, QRectF rect) {
    layout.texts.push_back({std::move(string), std::move(font), std::move(colour), mode, spacing, rect, {}});
  }
  // Converts every rectangle to card space and shapes the texts.
  Layout finish(double height) {
    layout.size.setHeight(height);
    auto flip = [height](QRectF r) {
      return QRectF(r.x(), height - (r.y() + r.height()), r.width(), r.height());
    };
    for (auto* r : {&layout.picture, &layout.icon, &layout.quoteMark, &layout.stamp})
      if (*r) **r = flip(**r);
    for (auto& t : layout.texts) t.rect = flip(t.rect);
    return std::move(layout);
  }
};

Layout chipLayout(const Card& card, const Metrics& m) {
  QString text =
      card.kind == Card::Kind::quote
          ? QStringLiteral("\u201C") + qs(card.summary.value_or(card.title)) + QStringLiteral("\u201D")
          : qs(card.title);
  QFont font = isSerif(card.kind) ? georgia(m.serif) : hand(m.hand);
  // An empty line measures as the plain 12-point face.
  double lh = lineHeight(text.isEmpty() ? systemFont(12) : font);
  double h = std::max(lh, 16.0);
  double cw = m.width - 2 * m.margin;
  Placer p;
  p.layout.size = {m.width, 0};
  p.text(text, font, ink(), Break::truncateTail, 0, {m.margin + 22, m.margin + (h - lh) / 2, cw - 22, lh});
  double height = std::ceil(2 * m.margin + h);
  Layout out = p.finish(height);
  out.icon = QRectF(m.margin, m.margin, 16, 16);  // already in card space
  return out;
}

Layout pageLayout(const Card& card, const Metrics& m) {
  const double w = m.width, pad = m.margin, vh = w * 960 / 1280;
  Placer p;
  p.layout.size = {w, 0};
  p.layout.icon = QRectF(pad, 6, 14, 14);
  QFont siteFont = systemFont(10, QFont::Medium);
  double siteLh = lineHeight(siteFont);
  QString site = qs(card.site);
  double sw = std::min(advance(site, siteFont) + 2, 150.0);
  QFont titleFont = systemFont(12, QFont::DemiBold);
  double titleLh = lineHeight(titleFont);
  p.text(qs(card.title), titleFont, ink(), Break::truncateTail, 0,
         {pad + 20, (26 - titleLh) / 2, w - (pad + 20) - sw - 2 * pad, titleLh});
  p.text(site, siteFont, withAlpha(ink(), 0.5), Break::truncateHead, 0,
         {w - pad - sw, (26 - siteLh) / 2, sw, siteLh});
  if (!card.shot) {
    QString placeholder = card.loading == true ? QStringLiteral("Fetching…")
                                               : QStringLiteral("The page shows here once it's loaded");
    QFont font = systemFont(13, QFont::Medium);
    double lh = lineHeight(font), tw = advance(placeholder, font);
    p.text(placeholder, font, withAlpha(ink(), 0.55), Break::wordWrap, 0,
           {(w - tw - 2) / 2, 26 + (vh - lh) / 2, tw + 2, lh});
  }
  Layout out = p.finish(26 + vh);
  out.picture = QRectF(0, 0, w, vh);
  return out;
}

Layout cardLayout(const Card& card, const Metrics& m, std::optional<QSizeF> pictureSize) {
  const double w = m.width, pad = m.margin, cw = w - 2 * pad;
  Placer p;
  p.layout.size = {w, 0};
  const bool hasPictureSize = pictureSize.has_value();
  Paper paper = Paper::slip;
  if (card.kind == Card::Kind::quote)
    paper = Paper::indexCard;
  else if ((card.kind == Card::Kind::video || card.kind == Card::Kind::image) && hasPictureSize)
    paper = Paper::polaroid;
  p.layout.paper = paper;
  const double inset = paper == Paper::polaroid ? 0.8 * pad : pad;
  double cursor = pad;
  if (pictureSize && pictureSize->width() > 0) {
    double iw = w - 2 * inset;
    double s = pictureSize->height() * iw / pictureSize->width();
    double cap = m.pictureCap, ph;
    switch (card.kind) {
      case Card::Kind::article:
        ph = std::min(std::max(60.0, s), cap + 15);
        break;
      case Card::Kind::image:
        ph = std::min(s, 2.2 * cap);
        break;
      case Card::Kind::pdf:
        ph = std::min(s, 1.6 * cap);
        break;
      default:
        ph = std::min(std::max(60.0, s), cap);
    }
    p.layout.picture = QRectF(inset, inset, iw, ph);
    cursor = inset + ph + (paper == Paper::polaroid ? 12 : 10);
  }
  const bool stamp = paper == Paper::slip && card.kind != Card::Kind::pdf && card.loading != true;
  if (stamp) p.layout.stamp = QRectF(w - pad - 28, pad - 5, 30, 35);
  bool narrowing = stamp && !hasPictureSize;
  auto place = [&](const QString& s, const QFont& font, const QColor& colour, Break mode, double spacing,
                   int maxLines, double gap) {
    if (s.isEmpty()) return;
    double width = narrowing ? cw - 36 : cw;
    double h = mode == Break::wordWrap ? measure(s, font, spacing, maxLines, width) : lineHeight(font);
    p.text(s, font, colour, mode, spacing, {pad, cursor, width, h});
    cursor += h + gap;
    if (narrowing && cursor > pad + 30) narrowing = false;
  };
  QFont titleFont = isSerif(card.kind) ? georgia(m.serif) : hand(m.hand);
  if (paper == Paper::polaroid) {
    place(qs(card.title), hand(m.hand), ink(), Break::wordWrap, 0, m.titleLines, 3);
    QStringList parts;
    if (card.byline && !card.byline->empty()) parts << qs(*card.byline);
    if (!card.site.empty()) parts << qs(card.site);
    QFont footer = systemFont(10, QFont::Medium);
    if (!parts.isEmpty()) {
      double h = measure(parts.join(QStringLiteral(" · ")), footer, 0, 1, cw);
      p.text(parts.join(QStringLiteral(" · ")), footer, withAlpha(ink(), 0.55), Break::truncateTail, 0,
             {pad, cursor, cw, h});
      cursor += h;
    }
    return p.finish(std::ceil(cursor + 6 + pad));
  }
  if (paper == Paper::indexCard) {
    p.layout.quoteMark = QRectF(pad - 3, cursor - 6, 26, 26);
    cursor += 18;
    place(qs(card.summary.value_or("")), georgia(m.hand, true), ink(), Break::wordWrap, 2, m.summaryLines + 4,
          8);
    if (card.note)
      place(qs(*card.note), hand(m.small), withAlpha(ink(), 0.72), Break::wordWrap, 1.5, m.summaryLines, 8);
    place(QStringLiteral("— ") + qs(card.title), hand(m.hand - 1), withAlpha(ink(), 0.8), Break::wordWrap, 0,
          m.titleLines, 8);
  } else {
    place(qs(card.title), titleFont, ink(), Break::wordWrap, 0, m.titleLines, 6);
    if (card.byline)
      place(qs(*card.byline), systemFont(m.small, QFont::Medium), withAlpha(ink(), 0.7), Break::wordWrap, 0,
            m.bylineLines, 6);
    if (card.summary) {
      bool post = card.kind == Card::Kind::post;
      place(qs(*card.summary), post ? hand(m.small + 1) : systemFont(m.small),
            post ? ink() : withAlpha(ink(), 0.78), Break::wordWrap, 1.5, m.summaryLines + (post ? 3 : 0), 6);
    }
  }
  cursor += 2;
  cursor = stamp ? std::max(cursor, pad + 30 + 4) : std::max(cursor, 4.0);
  QString footer = card.loading == true ? QStringLiteral("Fetching a preview…") : qs(card.site);
  if (card.loading != true && card.detail) footer += QStringLiteral(" · ") + qs(*card.detail);
  QFont footerFont = systemFont(10, QFont::Medium);
  if (stamp) {
    if (!footer.isEmpty())
      p.text(footer, footerFont, withAlpha(ink(), 0.55), Break::truncateMiddle, 0, {pad, cursor, cw, 14});
  } else {
    if (!footer.isEmpty())
      p.text(footer, footerFont, withAlpha(ink(), 0.55), Break::truncateMiddle, 0,
             {pad + 17, cursor, cw - 17, 14});
    p.layout.icon = QRectF(pad, cursor + 1, 12, 12);
  }
  return p.finish(std::ceil(cursor + 14 + pad));
}

struct Key {
  Card card;
  std::optional<QSizeF> picture;
  bool operator==(const Key& other) const {
    if (!(card == other.card) || picture.has_value() != other.picture.has_value()) return false;
    return !picture ||
           (picture->width() == other.picture->width() && picture->height() == other.picture->height());
  }
};

struct KeyHash {
  size_t operator()(const Key& key) const {
    size_t h = hashValue(key.card);
    if (key.picture)
      h ^= std::hash<double>{}(key.picture->width() + 0.0) * 31 +
           std::hash<double>{}(key.picture->height() + 0.0);
    return h;
  }
};

std::unordered_map<Key, std::shared_ptr<const Layout>, KeyHash>& cache() {
  static auto* map = new std::unordered_map<Key, std::shared_ptr<const Layout>, KeyHash>();
  return *map;
}

std::optional<QImage> pictureOf(const std::optional<core::Uuid>& id) {
  if (!id) return std::nullopt;
  auto image = sheets::Pictures::picture(*id);
  if (!image || image->isNull()) return std::nullopt;
  return image;
}

// `image` smoothly scaled to `pixels` once: drawing a large picture small every frame costs far
// more than drawing its scaled copy.
const QImage& scaledCopy(const QImage& image, QSize pixels) {
  struct Entry {
    qint64 key;
    QSize pixels;
    QImage scaled;
  };
  static std::vector<Entry> copies;
  static qsizetype bytes = 0;
  for (const auto& e : copies)
    if (e.key == image.cacheKey() && e.pixels == pixels) return e.scaled;
  if (copies.size() >= 256 || bytes > (64 << 20)) {
    copies.clear();
    bytes = 0;
  }
  QImage scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(1);
  bytes += scaled.sizeInBytes();
  copies.push_back({image.cacheKey(), pixels, std::move(scaled)});
  return copies.back().scaled;
}

// Draws `image` upright into `target` of the y-up painter.
void drawUpright(QPainter& painter, const QImage& image, const QRectF& target) {
  painter.save();
  painter.translate(target.left(), target.bottom());
  painter.scale(1, -1);
  QRectF local(0, 0, target.width(), target.height());
  QRectF device = painter.deviceTransform().mapRect(local);
  QSize pixels(canvas::clampedInt(std::ceil(device.width()), 0, INT_MAX),
               canvas::clampedInt(std::ceil(device.height()), 0, INT_MAX));
  QTransform toDevice = painter.deviceTransform();
  bool plain = toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0;
  if (plain && pixels.width() > 0 && pixels.height() > 0 && image.width() >= pixels.width() &&
      image.height() >= pixels.height()) {
    // A picture shown smaller is scaled once to its pixels and then copied pixel for pixel at
    // the nearest whole pixel: resampling it every frame costs far more.
    const QImage& copy = image.size() == pixels ? image : scaledCopy(image, pixels);
    double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    QImage same = copy;
    same.setDevicePixelRatio(1);
    painter.drawImage(QPointF(std::round(device.left()), std::round(device.top())), same);
  } else {
    painter.drawImage(local, image);
  }
  painter.restore();
}

// Covers `area` with the image scaled to fill it, centred (the caller clips).
void drawCovering(QPainter& painter, const QImage& image, const QRectF& area) {
  QSizeF size = image.deviceIndependentSize();
  double scale =
      std::max(area.width() / std::max(1.0, size.width()), area.height() / std::max(1.0, size.height()));
  QSizeF drawn = size * scale;
  drawUpright(painter, image,
              QRectF(area.center().x() - drawn.width() / 2, area.center().y() - drawn.height() / 2,
                     drawn.width(), drawn.height()));
}

void drawText(QPainter& painter, const Text& text) {
  if (text.lines.empty()) return;
  painter.save();
  painter.translate(text.rect.left(), text.rect.bottom());
  painter.scale(1, -1);
  painter.setPen(text.colour);
  for (const auto& line : text.lines) {
    line.shaped->draw(&painter, QPointF(0, line.y));
  }
  painter.restore();
}

QString symbolName(const Card& card) {
  switch (card.kind) {
    case Card::Kind::page:
      return QStringLiteral("globe");
    case Card::Kind::video:
      return QStringLiteral("play.rectangle");
    case Card::Kind::article:
      return QStringLiteral("book.closed");
    case Card::Kind::paper:
      return QStringLiteral("doc.text");
    case Card::Kind::repo:
      return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case Card::Kind::post:
      return QStringLiteral("bubble.left");
    case Card::Kind::image:
      return QStringLiteral("photo");
    case Card::Kind::pdf:
      return QStringLiteral("doc.richtext");
    case Card::Kind::quote:
      return QStringLiteral("quote.opening");
    case Card::Kind::obsidian:
      return QStringLiteral("diamond");
    case Card::Kind::sheet:
      return QStringLiteral("rectangle.stack");
    case Card::Kind::markdown:
      return QStringLiteral("doc.plaintext");
  }
  return {};
}

void drawIcon(QPainter& painter, const Card& card, const QRectF& r) {
  if (auto image = pictureOf(card.icon)) {
    drawUpright(painter, *image, r);
    return;
  }
  QString symbol = symbolName(card);
  double scale = std::max(1.0, std::sqrt(std::abs(painter.combinedTransform().determinant())));
  // Drawn no larger than a screen's side, and stretched past it.
  QSize pixels(canvas::clampedInt(std::ceil(r.width() * scale), 1, 2048),
               canvas::clampedInt(std::ceil(r.height() * scale), 1, 2048));
  // Tinted once per symbol and size: rendering the theme's icon every frame costs more than the
  // rest of the card.
  struct Tinted {
    QString symbol;
    QSize pixels;
    QImage image;
  };
  static std::vector<Tinted> made;
  const QImage* tinted = nullptr;
  for (const auto& t : made)
    if (t.symbol == symbol && t.pixels == pixels) tinted = &t.image;
  if (!tinted) {
    QIcon icon = symbolIcon(symbol);
    if (icon.isNull()) return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      icon.paint(&p, QRect(QPoint(0, 0), pixels));
      p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      p.fillRect(QRect(QPoint(0, 0), pixels), withAlpha(ink(), 0.55));
    }
    if (made.size() >= 64) made.clear();
    made.push_back({symbol, pixels, std::move(image)});
    tinted = &made.back().image;
  }
  drawUpright(painter, *tinted, r);
}

void drawPaper(QPainter& painter, const Layout& l) {
  QRectF whole(0, 0, l.size.width(), l.size.height());
  switch (l.paper) {
    case Paper::slip:
      painter.fillRect(whole, slipPaper());
      break;
    case Paper::polaroid:
      painter.fillRect(whole, Qt::white);
      break;
    case Paper::indexCard:
      painter.fillRect(whole, cardPaper());
      painter.fillRect(QRectF(0, l.size.height() - 12, l.size.width(), 1),
                       QColor::fromRgbF(0.88f, 0.40f, 0.40f, 0.55f));
      break;
  }
}

// An arc of the circle about `centre` through the path's current point to `to`, its angle falling
// (the other way round from a walk along the paper's edge): a cubic for each half turn or less,
// within 2% of the radius.
void arcTo(QPainterPath& path, QPointF centre, QPointF to) {
  const QPointF from = path.currentPosition();
  const double r = std::hypot(from.x() - centre.x(), from.y() - centre.y());
  const double a0 = std::atan2(from.y() - centre.y(), from.x() - centre.x());
  double sweep = std::atan2(to.y() - centre.y(), to.x() - centre.x()) - a0;
  while (sweep > 0) sweep -= 2 * M_PI;
  while (sweep <= -2 * M_PI) sweep += 2 * M_PI;
  const int pieces = canvas::clampedInt(std::ceil(-sweep / M_PI - 1e-9), 0, 2);
  const double step = sweep / std::max(pieces, 1), k = 4.0 / 3 * std::tan(step / 4) * r;
  for (int i = 1; i <= pieces; ++i) {
    const double a = a0 + step * (i - 1), b = a0 + step * i;
    const QPointF end = i == pieces ? to : centre + r * QPointF(std::cos(b), std::sin(b));
    path.cubicTo(centre + r * QPointF(std::cos(a), std::sin(a)) + k * QPointF(-std::sin(a), std::cos(a)),
                 end - k * QPointF(-std::sin(b), std::cos(b)), end);
  }
}

}  // namespace

QPainterPath stampPaper(const QRectF& c, double inset) {
  // Notches of radius 1.6 every 4.3 along each side, from 2.15 past its first corner. Qt's
  // boolean operations flatten the circles into coarse polygons of many lines: here each notch is
  // one curve, rounder in fewer numbers.
  constexpr double kPitch = 4.3, kFirst = 2.15;
  const double radius = 1.6 + inset, reach = std::sqrt(radius * radius - inset * inset);
  struct Notch {
    QPointF centre, in, out;  // the points where the walk around the paper meets it
    int side;                 // top, right, bottom, left: clockwise on the page
  };
  std::vector<Notch> notches;
  // Placed from the top or left end of a side, met in the walk's direction `dir`.
  auto along = [&](int side, QPointF start, QPointF axis, double length, QPointF dir) {
    const size_t first = notches.size();
    for (int i = 0;; ++i) {
      const double at = kFirst + kPitch * i;
      if (at >= length) break;
      const QPointF centre = start + at * axis;
      const QPointF edge = centre + inset * QPointF(-dir.y(), dir.x());
      notches.push_back({centre, edge - reach * dir, edge + reach * dir, side});
    }
    if (dir != axis) std::reverse(notches.begin() + static_cast<std::ptrdiff_t>(first), notches.end());
  };
  along(0, c.topLeft(), {1, 0}, c.width(), {1, 0});
  along(1, c.topRight(), {0, 1}, c.height(), {0, 1});
  along(2, c.bottomLeft(), {1, 0}, c.width(), {-1, 0});
  along(3, c.topLeft(), {0, 1}, c.height(), {0, -1});
  const QRectF in = c.adjusted(inset, inset, -inset, -inset);
  const QPointF corners[4] = {in.topRight(), in.bottomRight(), in.bottomLeft(), in.topLeft()};
  const size_t n = notches.size();
  auto next = [n](size_t i) { return (i + 1) % n; };
  // Notches either side of a corner that overlap cut the corner off: an island of its own.
  auto overlap = [&](size_t i) {
    const QPointF d = notches[next(i)].centre - notches[i].centre;
    return std::hypot(d.x(), d.y()) < 2 * radius;
  };
  // Where the circles of notch i and the next one cross, the one farther from the corner first.
  auto crossings = [&](size_t i) {
    const QPointF a = notches[i].centre, b = notches[next(i)].centre, mid = (a + b) / 2;
    const double d = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double h = std::sqrt(std::max(0.0, radius * radius - d * d / 4));
    const QPointF across = QPointF(a.y() - b.y(), b.x() - a.x()) / d * h;
    const QPointF corner = corners[notches[i].side];
    const QPointF p = mid + across, q = mid - across;
    const bool pFarther = std::hypot(p.x() - corner.x(), p.y() - corner.y()) >
                          std::hypot(q.x() - corner.x(), q.y() - corner.y());
    return pFarther ? std::pair(p, q) : std::pair(q, p);
  };
  QPainterPath paper;
  paper.setFillRule(Qt::WindingFill);
  if (n < 2) {
    paper.addRect(in);
    return paper;
  }
  size_t start = 0;
  while (start < n && overlap((start + n - 1) % n)) ++start;
  paper.moveTo(notches[start % n].in);
  bool arcDone = false;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n, j = next(i);
    if (overlap(i)) {
      if (!arcDone) arcTo(paper, notches[i].centre, crossings(i).first);
      arcTo(paper, notches[j].centre, notches[j].out);
      arcDone = true;
      continue;
    }
    if (!arcDone) arcTo(paper, notches[i].centre, notches[i].out);
    arcDone = false;
    if (k + 1 == n) break;
    for (int side = notches[i].side; side != notches[j].side; side = (side + 1) % 4)
      paper.lineTo(corners[side]);
    paper.lineTo(notches[j].in);
  }
  for (int side = notches[(start + n - 1) % n].side; side != notches[start % n].side; side = (side + 1) % 4)
    paper.lineTo(corners[side]);
  paper.closeSubpath();
  for (size_t i = 0; i < n; ++i) {
    if (!overlap(i)) continue;
    const size_t j = next(i);
    const QPointF corner = corners[notches[i].side];
    paper.moveTo(corner);
    paper.lineTo(notches[j].in);
    arcTo(paper, notches[j].centre, crossings(i).second);
    arcTo(paper, notches[i].centre, notches[i].out);
    paper.closeSubpath();
  }
  return paper;
}

namespace {

void drawStamp(QPainter& painter, const Card& card, bool hasPicture, const QRectF& r) {
  painter.save();
  painter.translate(r.center());
  painter.rotate(-6);
  QRectF c(-r.width() / 2, -r.height() / 2, r.width(), r.height());
  // The stamp is always the same size: its notched paper is made once.
  static const QPainterPath paper = stampPaper(c);
  const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.22f);
  const bool pdf = canvas::writesPdf(painter);
  if (pdf) {
    // Qt writes a fill in page points, ten digits a number; a fill with an opaque pen it writes in
    // the path's own numbers under the transform. So the paper goes as its outline shrunk by a
    // 16th, in whole 16ths, with a white pen a 16th either side of it: a few digits a number,
    // every card's stamp the same bytes, which the page's deflating finds again. Only its corners
    // are rounded, by a 16th.
    constexpr double kUnit = 1.0 / 16;
    static const QPainterPath sixteenths = canvas::onGrid(stampPaper(c, kUnit));
    canvas::paintShadow(painter, paper, QPointF(0.5, -1), 1.5, shadow);
    painter.save();
    painter.scale(kUnit, kUnit);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(sixteenths);
    painter.restore();
  } else {
    canvas::fillWithShadow(painter, paper, Qt::white, QPointF(0.5, -1), 1.5, shadow);
  }
  const QColor frame = withAlpha(ink(), 0.2);
  if (pdf) {
    // Qt writes a see-through pen as its outline, in page points; rectangles it writes as they are,
    // under the transform, so every card's frame is the same bytes. Their square corners stand
    // for the pen's bevelled ones, each under a hundredth of a square point more.
    const QRectF o = c.adjusted(2.75, 2.75, -2.75, -2.75), i = c.adjusted(3.25, 3.25, -3.25, -3.25);
    const QRectF sides[4] = {{o.left(), o.top(), o.width(), i.top() - o.top()},
                             {o.left(), i.bottom(), o.width(), o.bottom() - i.bottom()},
                             {o.left(), i.top(), i.left() - o.left(), i.height()},
                             {i.right(), i.top(), o.right() - i.right(), i.height()}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame);
    painter.drawRects(sides, 4);
  } else {
    painter.setPen(QPen(frame, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(c.adjusted(3, 3, -3, -3));
  }
  drawIcon(painter, card, QRectF(-8, -6, 16, 16));
  painter.restore();

  QColor mark = QColor::fromRgbF(0.30f, 0.27f, 0.40f, hasPicture ? 0.7f : 0.45f);
  QPointF m(r.left() + 2, r.top() + 7);
  painter.save();
  if (pdf) {
    // Qt outlines a see-through pen with its stroker. A circle's outline is two circles: filled
    // here, both rings in one fill, with no stroking.
    QPainterPath rings;
    rings.setFillRule(Qt::OddEvenFill);
    for (double radius : {10.5 + 0.45, 10.5 - 0.45, 8 + 0.25, 8 - 0.25}) rings.addEllipse(m, radius, radius);
    painter.fillPath(rings, mark);
  } else {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(mark, 0.9));
    painter.drawEllipse(m, 10.5, 10.5);
    painter.setPen(QPen(mark, 0.5));
    painter.drawEllipse(m, 8, 8);
  }
  painter.setBrush(Qt::NoBrush);
  if (hasPicture) {
    painter.setPen(QPen(mark, 0.8));
    for (double y : {m.y() - 3.5, m.y(), m.y() + 3.5}) {
      double x0 = m.x() - 34;
      QPainterPath wave(QPointF(x0, y));
      for (int k = 1; k <= 4; ++k)
        wave.cubicTo(QPointF(x0 + 6 * (k - 1) + 2, y + 2), QPointF(x0 + 6 * (k - 1) + 4, y - 2),
                     QPointF(x0 + 6 * k, y));
      painter.drawPath(wave);
    }
  }
  painter.restore();
}

void drawPage(QPainter& painter, const Card& card, const Layout& l) {
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, l.size.width(), l.size.height()), 6, 6);
  painter.fillPath(outline, slipPaper());
  if (l.picture) {
    QRectF p = *l.picture;
    painter.save();
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    clip.addRoundedRect(p, 6, 6);
    // Only the bottom corners (y-up: the low edge) stay rounded.
    clip.addRect(QRectF(p.left(), p.center().y(), p.width(), p.height() / 2));
    painter.setClipPath(clip.simplified(), Qt::IntersectClip);
    painter.fillRect(p, Qt::white);
    if (auto shot = pictureOf(card.shot)) {
      QSizeF size = shot->deviceIndependentSize();
      double h = size.height() * p.width() / std::max(1.0, size.width());
      drawUpright(painter, *shot, QRectF(p.left(), p.bottom() - h, p.width(), h));
    } else if (auto picture = pictureOf(card.picture)) {
      painter.setOpacity(0.18);
      drawCovering(painter, *picture, p);
    }
    painter.restore();
    painter.setPen(QPen(withAlpha(ink(), 0.14), 1));
    painter.drawLine(QPointF(p.left(), p.bottom()), QPointF(p.right(), p.bottom()));
  }
  painter.setPen(QPen(withAlpha(ink(), 0.22), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
}

void drawMissing(QPainter& painter, const std::string& text) {
  QFont font = systemFont(9, QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  QString label = qs(text).toUpper();
  QFontMetricsF metrics(font, look::measuringDevice());
  double tw = metrics.horizontalAdvance(label), th = lineHeight(font);
  QPainterPath tag;
  tag.addRoundedRect(QRectF(8, 7, tw + 12, th + 5), 3, 3);
  painter.save();
  painter.fillPath(tag, QColor::fromRgbF(1, 1, 1, 0.92f));
  painter.setPen(QPen(warning(), 1.3));
  painter.drawPath(tag);
  Text t{label, font, warning(), Break::truncateTail, 0, QRectF(14, 9.5, tw + 1, th), {}};
  t.lines.push_back({shapeLine(label, font), 0});
  drawText(painter, t);
  painter.restore();
}

}  // namespace

QColor ink() { return QColor::fromRgbF(0.24f, 0.20f, 0.18f, 1); }
QColor warning() { return QColor::fromRgbF(0.84f, 0.33f, 0.17f, 1); }
QColor slipPaper() { return QColor::fromRgbF(1.0f, 0.99f, 0.965f, 1); }
QColor cardPaper() { return QColor::fromRgbF(1.0f, 0.985f, 0.94f, 1); }

double lineHeight(const QFont& font) {
  QFontMetricsF metrics(font, look::measuringDevice());
  return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

double measure(const QString& text, const QFont& font, double spacing, int maxLines, double width) {
  double lh = lineHeight(font);
  size_t n = wrapped(withBreaks(text.left(shown(maxLines + 1, width))), font, width).size();
  double h = n ? std::ceil(n * lh + (n - 1) * spacing) : 0;
  return std::min(maxLines * (lh + spacing), h);
}

Layout makeLayout(const Card& whole, std::optional<QSizeF> pictureSize) {
  std::optional<Card> made;
  const Card& card = drawnForm(whole, made);
  Metrics m = metrics(card.size);
  Layout out;
  switch (card.size) {
    case Card::Size::chip:
      out = chipLayout(card, m);
      break;
    case Card::Size::page:
      out = pageLayout(card, m);
      break;
    default:
      out = cardLayout(card, m, pictureSize);
  }
  if (card.missing) {
    // A strip along the bottom edge for the missing tag.
    for (auto* r : {&out.picture, &out.icon, &out.quoteMark, &out.stamp})
      if (*r) (*r)->translate(0, 24);
    for (auto& t : out.texts) t.rect.translate(0, 24);
    out.size.rheight() += 24;
  }
  for (auto& t : out.texts) shapeLines(t);
  return out;
}

std::shared_ptr<const Layout> layout(const Card& card) {
  Key key{isDrawnForm(card) ? card : drawnCard(card), std::nullopt};
  if (auto image = pictureOf(card.picture)) key.picture = image->deviceIndependentSize();
  auto& map = cache();
  if (auto found = map.find(key); found != map.end()) return found->second;
  if (map.size() > 400) map.clear();
  auto made = std::make_shared<const Layout>(makeLayout(key.card, key.picture));
  map.emplace(std::move(key), made);
  return made;
}

size_t cachedLayouts() { return cache().size(); }

std::optional<QRectF> pictureFrame(const Card& card, const QRectF& rect) {
  auto l = layout(card);
  if (!l->picture) return std::nullopt;
  const QRectF& p = *l->picture;
  double s = rect.width() / l->size.width();
  return QRectF(rect.left() + p.left() * s, rect.bottom() - (l->size.height() - p.top()) * s, p.width() * s,
                p.height() * s);
}

namespace {

void drawCard(QPainter& painter, const Card& card, const QRectF& rect) {
  auto l = layout(card);
  double s = rect.width() / l->size.width();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(rect.left(), rect.bottom() - l->size.height() * s);
  painter.scale(s, s);
  if (card.size == Card::Size::page) {
    drawPage(painter, card, *l);
    for (const auto& t : l->texts) drawText(painter, t);
    if (l->icon) drawIcon(painter, card, *l->icon);
  } else {
    drawPaper(painter, *l);
    if (l->picture) {
      if (auto image = pictureOf(card.picture)) {
        const QRectF& p = *l->picture;
        painter.save();
        if (l->paper == Paper::polaroid) {
          painter.setClipRect(p, Qt::IntersectClip);
        } else {
          QPainterPath clip;
          clip.addRoundedRect(p, 4, 4);
          painter.setClipPath(clip, Qt::IntersectClip);
        }
        if (card.kind == Card::Kind::image || card.kind == Card::Kind::pdf)
          drawUpright(painter, *image, p);
        else
          drawCovering(painter, *image, p);
        painter.restore();
        if (card.kind == Card::Kind::video) {
          double d = std::min(0.4 * p.height(), 44.0);
          sheets::AttachedFiles::drawPlayButton(painter,
                                                QRectF(p.center().x() - d / 2, p.center().y() - d / 2, d, d));
        } else if (card.kind == Card::Kind::pdf) {
          painter.setPen(QPen(withAlpha(ink(), 0.18), 1));
          painter.setBrush(Qt::NoBrush);
          painter.drawRect(p.adjusted(0.25, 0.25, -0.25, -0.25));
        }
      }
    }
    if (l->quoteMark) {
      QFont font = georgia(40);
      Text mark{QStringLiteral("\u201C"), font, withAlpha(ink(), 0.25), Break::truncateTail, 0, {}, {}};
      double lh = lineHeight(font);
      mark.rect = QRectF(l->quoteMark->left(), l->quoteMark->bottom() - 44, 60, lh);
      mark.lines.push_back({shapeLine(mark.string, font), 0});
      drawText(painter, mark);
    }
    for (const auto& t : l->texts) drawText(painter, t);
    if (l->icon) drawIcon(painter, card, *l->icon);
    if (l->stamp) drawStamp(painter, card, l->picture.has_value(), *l->stamp);
  }
  if (card.missing) drawMissing(painter, *card.missing);
  painter.restore();
}

}  // namespace

void draw(QPainter& painter, const Card& whole, const QRectF& rect) {
  std::optional<Card> made;
  const Card& card = drawnForm(whole, made);
  // A card's words, paper and picture are copied from the last frame's bitmap while the card, its
  // place and its pictures stay the same.
  canvas::LayerKey key;
  key.add(static_cast<int64_t>(hashValue(card)));
  for (const std::string* text : {&card.title, &card.site}) key.addText(*text);
  for (const auto* text : {&card.summary, &card.byline, &card.detail, &card.note, &card.missing})
    key.addText(text->value_or(std::string(1, '\0')));
  for (const auto* id : {&card.picture, &card.icon, &card.shot}) {
    auto picture = pictureOf(*id);
    key.add(static_cast<int64_t>(picture ? picture->cacheKey() : -1));
  }
  for (double value : {rect.x(), rect.y(), rect.width(), rect.height()}) key.add(value);
  auto l = layout(card);
  double s = rect.width() / std::max(1.0, l->size.width()), height = l->size.height() * s;
  // The card hangs from the rectangle's top; its shadow and stamp reach a little past its paper.
  double margin = 24 * s + 4;
  QRectF bounds = QRectF(rect.left(), rect.bottom() - height, rect.width(), height)
                      .adjusted(-margin, -margin, margin, margin);
  auto paint = [&](QPainter& on) { drawCard(on, card, rect); };
  if (!canvas::drawThroughLayer(painter, key, bounds, QPainter::CompositionMode_SourceOver, paint))
    paint(painter);
}

std::pair<QRectF, QRectF> progressBar(std::optional<double> progress, const QRectF& rect, double time) {
  double inset = 0.05 * rect.width();
  QRectF track(rect.left() + inset, rect.top() + 0.6 * inset, rect.width() - 2 * inset,
               std::max(0.014 * rect.width(), 3.0));
  QRectF bar = track;
  if (!progress) {
    // A third of the track sweeping back and forth every 1.6 seconds.
    bar.setWidth(track.width() / 3);
    bar.moveLeft(track.left() + (std::sin(time * M_PI / 0.8) + 1) / 2 * (track.width() - track.width() / 3));
  } else {
    double fraction = std::isnan(*progress) ? 0 : std::clamp(*progress, 0.0, 1.0);
    bar.setWidth(std::max(track.height(), track.width() * fraction));
  }
  return {track, bar};
}

void drawProgress(QPainter& painter, std::optional<double> progress, const QRectF& rect, double time) {
  auto [track, bar] = progressBar(progress, rect, time);
  double radius = track.height() / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(ink(), 0.12));
  painter.drawRoundedRect(track, radius, radius);
  painter.setBrush(withAlpha(ink(), 0.7));
  painter.drawRoundedRect(bar, radius, radius);
  painter.restore();
}
}  // namespace cards::CardArt
