#include "app/sheetdrawing/OutlineFont.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRawFont>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace canvas {

namespace {

// Font units to the em: a unit is under a hundredth of a point on any word's letters.
constexpr int kEm = 2048;
// How far the quadratic curves of a made letter may stray from the stroker's cubic ones, in units.
constexpr double kStray = 0.5;

// Big-endian bytes, as every table of a TrueType file is written.
struct Bytes {
  QByteArray data;
  void u8(int v) { data.append(char(v & 0xff)); }
  void u16(int v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(int(v >> 16));
    u16(int(v & 0xffff));
  }
  void pad() {
    while (data.size() % 4) u8(0);
  }
};

struct Point {
  int x = 0, y = 0;
  bool on = true;
};

// A letter's outline as TrueType contours: points on and off its quadratic curves.
using Contours = std::vector<std::vector<Point>>;

Point rounded(QPointF p, bool on) { return {int(std::lround(p.x())), int(std::lround(p.y())), on}; }

// A cubic as quadratics within kStray, halved until each half is near enough.
void addCubic(std::vector<Point>& contour, QPointF p0, QPointF c1, QPointF c2, QPointF p3, int depth) {
  const QPointF bend = p3 - 3 * c2 + 3 * c1 - p0;
  const double stray = std::hypot(bend.x(), bend.y()) * std::sqrt(3.0) / 36;
  if (stray <= kStray || depth >= 8) {
    contour.push_back(rounded((3 * (c1 + c2) - p0 - p3) / 4, false));
    contour.push_back(rounded(p3, true));
    return;
  }
  const QPointF a = (p0 + c1) / 2, b = (c1 + c2) / 2, c = (c2 + p3) / 2;
  const QPointF ab = (a + b) / 2, bc = (b + c) / 2, mid = (ab + bc) / 2;
  addCubic(contour, p0, a, ab, mid, depth + 1);
  addCubic(contour, mid, bc, c, p3, depth + 1);
}

Contours contoursOf(const QPainterPath& outline) {
  Contours contours;
  QPointF at;
  for (int i = 0; i < outline.elementCount(); ++i) {
    const QPainterPath::Element e = outline.elementAt(i);
    if (e.isMoveTo()) {
      contours.emplace_back();
      contours.back().push_back(rounded(e, true));
      at = e;
    } else if (contours.empty()) {
      continue;
    } else if (e.isLineTo()) {
      contours.back().push_back(rounded(e, true));
      at = e;
    } else if (e.isCurveTo() && i + 2 < outline.elementCount()) {
      const QPointF c2 = outline.elementAt(i + 1), to = outline.elementAt(i + 2);
      addCubic(contours.back(), at, e, c2, to, 0);
      at = to;
      i += 2;
    }
  }
  Contours kept;
  for (auto& contour : contours) {
    // A contour closes on its own; a last point on the first would be a line of no length.
    while (contour.size() > 1 && contour.back().on && contour.back().x == contour.front().x &&
           contour.back().y == contour.front().y)
      contour.pop_back();
    if (contour.size() >= 3) kept.push_back(std::move(contour));
  }
  return kept;
}

struct Box {
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

std::optional<Box> boxOf(const Contours& contours) {
  if (contours.empty()) return std::nullopt;
  Box box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& contour : contours)
    for (const Point& p : contour) {
      box.xMin = std::min(box.xMin, p.x);
      box.yMin = std::min(box.yMin, p.y);
      box.xMax = std::max(box.xMax, p.x);
      box.yMax = std::max(box.yMax, p.y);
    }
  return box;
}

// One simple glyph: every coordinate a two-byte step from the last.
QByteArray glyphData(const Contours& contours, const Box& box) {
  Bytes g;
  g.u16(int(contours.size()));
  g.u16(box.xMin);
  g.u16(box.yMin);
  g.u16(box.xMax);
  g.u16(box.yMax);
  int end = -1;
  for (const auto& contour : contours) {
    end += int(contour.size());
    g.u16(end);
  }
  g.u16(0);  // no instructions
  for (const auto& contour : contours)
    for (const Point& p : contour) g.u8(p.on ? 1 : 0);
  int last = 0;
  for (const auto& contour : contours)
    for (const Point& p : contour) {
      g.u16(p.x - last);
      last = p.x;
    }
  last = 0;
  for (const auto& contour : contours)
    for (const Point& p : contour) {
      g.u16(p.y - last);
      last = p.y;
    }
  g.pad();
  return g.data;
}

uint32_t checksum(const QByteArray& table) {
  uint32_t sum = 0;
  for (qsizetype i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word = (word << 8) | (i + k < table.size() ? uint8_t(table[i + k]) : 0);
    sum += word;
  }
  return sum;
}

QByteArray nameTable(const QString& family) {
  // Family, style, full name and PostScript name, for Windows in English, as UTF-16.
  const std::array<std::pair<int, QString>, 4> names{
      {{1, family}, {2, QStringLiteral("Regular")}, {4, family}, {6, QString(family).remove(' ')}}};
  Bytes t, text;
  t.u16(0);
  t.u16(int(names.size()));
  t.u16(6 + 12 * int(names.size()));
  for (const auto& [id, name] : names) {
    t.u16(3);
    t.u16(1);
    t.u16(0x409);
    t.u16(id);
    t.u16(int(name.size() * 2));
    t.u16(int(text.data.size()));
    for (QChar c : name) text.u16(c.unicode());
  }
  return t.data + text.data;
}

// The whole file: glyph 0 empty, then the outlines. Its cmap maps nothing, so a PDF reader takes
// no text from these letters.
QByteArray fontFile(const std::vector<Contours>& glyphs, const QString& family) {
  const int count = int(glyphs.size()) + 1;
  Bytes glyf, loca;
  Box all{0, 0, 0, 0};
  int mostPoints = 0, mostContours = 0;
  std::vector<int> lsb(size_t(count), 0);
  loca.u32(0);
  loca.u32(0);  // glyph 0 ends where it starts
  for (int i = 1; i < count; ++i) {
    const Contours& contours = glyphs[size_t(i - 1)];
    if (auto box = boxOf(contours)) {
      glyf.data += glyphData(contours, *box);
      all = {std::min(all.xMin, box->xMin), std::min(all.yMin, box->yMin), std::max(all.xMax, box->xMax),
             std::max(all.yMax, box->yMax)};
      lsb[size_t(i)] = box->xMin;
      int points = 0;
      for (const auto& contour : contours) points += int(contour.size());
      mostPoints = std::max(mostPoints, points);
      mostContours = std::max(mostContours, int(contours.size()));
    }
    loca.u32(uint32_t(glyf.data.size()));
  }
  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);  // the file's checksum adjustment, set below
  head.u32(0x5F0F3CF5);
  head.u16(1);  // baseline at y = 0
  head.u16(kEm);
  for (int i = 0; i < 4; ++i) head.u32(0);  // made and changed: no dates
  head.u16(all.xMin);
  head.u16(all.yMin);
  head.u16(all.xMax);
  head.u16(all.yMax);
  head.u16(0);
  head.u16(8);
  head.u16(2);
  head.u16(1);  // long offsets in loca
  head.u16(0);
  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.u16(all.yMax);
  hhea.u16(all.yMin);
  hhea.u16(0);
  hhea.u16(0);  // advances are all nothing: every letter is placed where its own letter stands
  hhea.u16(all.xMin);
  hhea.u16(0);
  hhea.u16(all.xMax);
  hhea.u16(1);
  hhea.u16(0);
  hhea.u16(0);
  for (int i = 0; i < 4; ++i) hhea.u16(0);
  hhea.u16(0);
  hhea.u16(count);
  Bytes hmtx;
  for (int i = 0; i < count; ++i) {
    hmtx.u16(0);
    hmtx.u16(lsb[size_t(i)]);
  }
  Bytes maxp;
  maxp.u32(0x00010000);
  maxp.u16(count);
  maxp.u16(mostPoints);
  maxp.u16(mostContours);
  maxp.u16(0);
  maxp.u16(0);
  maxp.u16(2);
  for (int i = 0; i < 7; ++i) maxp.u16(0);
  maxp.u16(0);
  Bytes cmap;  // one Unicode subtable of format 4 with only its closing segment
  cmap.u16(0);
  cmap.u16(1);
  cmap.u16(3);
  cmap.u16(1);
  cmap.u32(12);
  cmap.u16(4);
  cmap.u16(24);
  cmap.u16(0);
  cmap.u16(2);  // two times the one segment
  cmap.u16(2);
  cmap.u16(0);
  cmap.u16(0);
  cmap.u16(0xffff);  // end
  cmap.u16(0);
  cmap.u16(0xffff);  // start
  cmap.u16(1);       // delta
  cmap.u16(0);       // range offset
  Bytes post;
  post.u32(0x00030000);
  for (int i = 0; i < 7; ++i) post.u32(0);
  const std::map<std::string, QByteArray> tables{
      {"cmap", cmap.data}, {"glyf", glyf.data},         {"head", head.data},
      {"hhea", hhea.data}, {"hmtx", hmtx.data},         {"loca", loca.data},
      {"maxp", maxp.data}, {"name", nameTable(family)}, {"post", post.data}};
  Bytes file;
  const int n = int(tables.size());
  int power = 1, log = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  file.u32(0x00010000);
  file.u16(n);
  file.u16(power * 16);
  file.u16(log);
  file.u16(n * 16 - power * 16);
  uint32_t offset = uint32_t(12 + 16 * n);
  qsizetype headAt = 0;
  QByteArray bodies;
  for (const auto& [tag, table] : tables) {
    for (char c : tag) file.u8(c);
    file.u32(checksum(table));
    file.u32(offset);
    file.u32(uint32_t(table.size()));
    if (tag == "head") headAt = offset;
    QByteArray padded = table;
    while (padded.size() % 4) padded.append('\0');
    bodies += padded;
    offset += uint32_t(padded.size());
  }
  file.data += bodies;
  const uint32_t adjust = 0xB1B0AFBA - checksum(file.data);
  for (int k = 0; k < 4; ++k) file.data[headAt + 8 + k] = char(adjust >> (24 - 8 * k));
  return file.data;
}

// The letters a made font holds: Latin and its punctuation, which most words are written in.
QString madeLetters() {
  QString letters;
  for (char16_t c = 0x20; c <= 0x17f; ++c)
    if (c < 0x7f || c > 0xa0) letters.append(QChar(c));
  for (char16_t c = 0x2010; c <= 0x203a; ++c) letters.append(QChar(c));
  letters.append(QChar(0x20ac));
  return letters;
}

struct Made {
  QRawFont font;                    // the made font, at the letters' size; invalid when not made
  QHash<quint32, quint32> glyphOf;  // a letter's glyph to its outline's
};

// Where made fonts are written, for the whole process: Qt knows a font by its file's name, both
// where it reads it and where a PDF holds it, so a name is never used for other contents.
QString folder() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vova-outlines-XXXXXX"));
  return dir.isValid() ? dir.path() : QString();
}

Made make(const QRawFont& letters, const QPen& pen) {
  Made made;
  const double size = letters.pixelSize();
  if (!(size > 0)) return made;
  const double scale = kEm / size;
  QPainterPathStroker stroker(pen);
  stroker.setWidth(pen.widthF() * scale);
  stroker.setCurveThreshold(kStray / 2);
  const QTransform toUnits = QTransform::fromScale(scale, -scale);
  std::vector<Contours> glyphs;
  for (quint32 glyph : letters.glyphIndexesForString(madeLetters())) {
    if (glyph == 0 || made.glyphOf.contains(glyph)) continue;
    const QPainterPath path = toUnits.map(letters.pathForGlyph(glyph));
    // A letter of no ink has no outline; it is drawn as nothing either way.
    glyphs.push_back(path.isEmpty() ? Contours() : contoursOf(stroker.createStroke(path)));
    for (const auto& contour : glyphs.back())
      for (const Point& p : contour)
        if (std::abs(p.x) > 30000 || std::abs(p.y) > 30000) return made;
    made.glyphOf.insert(glyph, quint32(glyphs.size()));
  }
  if (glyphs.empty() || folder().isEmpty()) return made;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(fontFile(glyphs, QString()));
  const QString name = QString::fromLatin1(hash.result().toHex().left(20));
  const QString family = QStringLiteral("Vova Outline ") + name;
  const QString file = folder() + QStringLiteral("/") + name + QStringLiteral(".ttf");
  if (!QFile::exists(file)) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(fontFile(glyphs, family)) < 0) return made;
  }
  const int id = QFontDatabase::addApplicationFont(file);
  if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family)) return made;
  QFont font(family);
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  QRawFont raw = QRawFont::fromFont(font);
  // Another family standing in would draw its own letters at these glyphs.
  if (!raw.isValid() || raw.familyName() != family) return made;
  raw.setPixelSize(size);
  made.font = raw;
  return made;
}

}  // namespace

bool drawOutlineAsText(QPainter& painter, const QList<QGlyphRun>& runs, QPointF origin, const QPen& pen) {
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || !pen.brush().isOpaque() ||
      painter.opacity() < 1 || runs.isEmpty())
    return false;
  using Pen = std::tuple<double, int, int, double>;
  static std::mutex lock;
  // Never destroyed: its font engines would be freed among the exit handlers, after Qt's font data.
  static auto& fonts = *new QHash<QRawFont, std::map<Pen, std::shared_ptr<const Made>>>;
  std::vector<std::pair<const QGlyphRun*, std::shared_ptr<const Made>>> found;
  {
    std::lock_guard guard(lock);
    for (const QGlyphRun& run : runs) {
      auto& ofFont = fonts[run.rawFont()];
      const Pen key(pen.widthF(), int(pen.capStyle()), int(pen.joinStyle()), pen.miterLimit());
      auto at = ofFont.find(key);
      if (at == ofFont.end())
        at = ofFont.emplace(key, std::make_shared<const Made>(make(run.rawFont(), pen))).first;
      const Made& made = *at->second;
      if (!made.font.isValid()) return false;
      for (quint32 glyph : run.glyphIndexes())
        if (!made.glyphOf.contains(glyph)) return false;
      found.emplace_back(&run, at->second);
    }
  }
  painter.save();
  painter.setPen(QPen(pen.brush(), 0));
  for (const auto& [run, made] : found) {
    QGlyphRun outline;
    outline.setRawFont(made->font);
    QList<quint32> glyphs = run->glyphIndexes();
    for (quint32& glyph : glyphs) glyph = made->glyphOf.value(glyph);
    outline.setGlyphIndexes(glyphs);
    outline.setPositions(run->positions());
    painter.drawGlyphRun(origin, outline);
  }
  painter.restore();
  return true;
}

}  // namespace canvas
