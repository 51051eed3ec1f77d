/*
 * Copies attached files into a sheet's folder, finds them again, and draws the cards that stand
 * for them. A kept file is known by a value, an id folder and a file name, which resolves below
 * `files/`; `keepFileAs` and `keepFileData` return it and `fileURL` turns it back into a path.
 * Cards are drawn by one shared routine, either singly through `drawnFileCard` or in bulk through
 * `FileCards`, where `prepare` must supply the type index that `draw` takes. `encodeFileCard`
 * turns a drawn card into PNG bytes.
 */
#include "app/sheets/AttachedFiles.h"

#include <png.h>
#include <unistd.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "app/paint/Primitives.h"
#include "app/platform/FileOpener.h"
#include "app/platform/MovieFrames.h"
#include "app/sheets/SheetPictures.h"
#include "app/symbols/Symbols.h"
#include "app/typefaces/FontFaces.h"
#include "core/store/files.h"
#include "core/store/folder_names.h"
#include "core/uuid.h"

namespace sheets::AttachedFiles {

namespace fs = std::filesystem;

namespace {

// Built on first use, so it can be set at any point of start-up. Nothing here locks it: setting it
// must not overlap with `openFile`.
std::function<void()>& openedElsewhere() {
  static std::function<void()> hook;
  return hook;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  // With an error code passed in, a missing or unreadable path answers false instead of throwing.
  return fs::is_regular_file(path, ec);
}

// The destination of the kept file `value` and that value; none with the error's text.
std::optional<std::pair<std::string, std::string>> destinationFor(std::string value, std::string& error,
                                                                  const std::string& folder) {
  // An empty folder and a value that `confined` turns down end the same way, with no path. On
  // success the parent folders have been made, so the caller can write at once.
  auto destination = folder.empty() ? std::nullopt : core::store::confined(folder, "files/" + value);
  if (!destination) {
    error = "no working folder";
    return std::nullopt;
  }
  std::error_code ec;
  if (!core::store::make_folders(fs::path(*destination).parent_path().string(), ec)) {
    error = ec.message();
    return std::nullopt;
  }
  return std::pair(*destination, value);
}

void logKeepFailure(std::string_view name, const std::string& error) {
  qWarning("Vovadavare: couldn't keep %.*s: %s", static_cast<int>(name.size()), name.data(), error.c_str());
}

// Kept copies are data: whatever bits the source had, none of them lets the copy run.
void dropExecuteBits(const std::string& path) {
  std::error_code ec;
  // A failure here is dropped: the copy still counts as kept.
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove, ec);
}

}  // namespace

std::optional<std::string> keepFile(const std::string& path) {
  return keepFileIn(path, Pictures::workingFolder(), {});
}

// The random id gives every file its own folder, so two files named report.pdf don't meet, and
// clearing up after one failed copy can't touch another.
std::string newKeptValue(std::string_view name) {
  return core::Uuid::random().to_string() + "/" + core::store::portable_name(name);
}

std::optional<std::string> keepFileIn(const std::string& path, const std::string& folder,
                                      const std::function<bool(double)>& progress) {
  return keepFileAs(path, folder, newKeptValue(fs::path(path).filename().string()), progress);
}

// `value` must name a file in a folder of its own, as `newKeptValue` makes it, because a failure
// removes that whole folder. `progress` may be empty; when it returns false the copy is cancelled
// and cleared away like any other failure.
std::optional<std::string> keepFileAs(const std::string& path, const std::string& folder,
                                      const std::string& value, const std::function<bool(double)>& progress) {
  std::string name = fs::path(path).filename().string();
  std::error_code ec;
  // The status is that of a link's target, so a link to a regular file is accepted and its
  // contents are copied.
  auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    // Reading a FIFO or a device could block for ever or never end.
    logKeepFailure(name, "not a regular file");
    return std::nullopt;
  }
  std::string error;
  auto target = destinationFor(value, error, folder);
  if (!target) {
    logKeepFailure(name, error);
    return std::nullopt;
  }
  // Streamed to a hidden name and renamed, so a copy that fails half way leaves nothing behind.
  fs::path finished(target->first);
  // report.pdf is first written as .report.pdf.part in the same folder, so the rename at the end
  // stays within one file system.
  fs::path partial =
      finished.parent_path() / std::string(".").append(finished.filename().string()).append(".part");
  // Removes the id folder with whatever was written in it, logs the reason and gives none, so that
  // each step below can return its result directly.
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    std::error_code ignored;
    fs::remove_all(finished.parent_path(), ignored);
    logKeepFailure(name, why);
    return std::nullopt;
  };
  QFile in(QString::fromStdString(path));
  QFile out(QString::fromStdString(partial.string()));
  if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString().toStdString());
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(out.errorString().toStdString());
  // The length is fixed here. Should the source grow during the copy, the resize at the end cuts
  // off anything copied past it.
  const qint64 total = in.size();
  // No bigger than the file and left unfilled: many small files added at once each made and
  // cleared a megabyte otherwise.
  const size_t buffered = static_cast<size_t>(std::clamp<qint64>(total, 1, 1 << 20));
  // A 300-byte file gets 300 bytes, a 5 MiB file gets 1 MiB, and an empty one gets a single byte.
  auto buffer = std::make_unique_for_overwrite<char[]>(buffered);
  // Only the parts that hold data are read and written; holes stay holes in the copy.
  off_t at = 0;
  // Each turn finds the next stretch of data and copies it. In a 3 MiB file with data in its last
  // MiB alone, `data` is 2 MiB and `hole` 3 MiB: writing starts 2 MiB into the copy and the part
  // before it is never written.
  while (at < total) {
    off_t data = lseek(in.handle(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // the rest is a hole
    if (data < 0) return fail("the file could not be read");
    off_t hole = lseek(in.handle(), data, SEEK_HOLE);
    // When the end of the stretch can't be told, the rest of the file is copied as data.
    if (hole < 0) hole = total;
    // The `lseek` calls moved the descriptor's own offset, so the source must be put back at
    // `data` or reading would start at the hole.
    if (!in.seek(data) || !out.seek(data)) return fail("the file could not be read");
    for (at = data; at < hole;) {
      qint64 got = in.read(buffer.get(), std::min<qint64>(static_cast<qint64>(buffered), hole - at));
      if (got < 0) return fail(in.errorString().toStdString());
      if (got == 0) break;
      if (out.write(buffer.get(), got) != got) return fail(out.errorString().toStdString());
      at += got;
      // The share is of the position in the file, holes included: 1 MiB into a 4 MiB file reports
      // 0.25.
      if (progress && !progress(static_cast<double>(at) / static_cast<double>(total)))
        return fail("cancelled");
    }
    // After a full stretch the two are equal; when the read ended early this still moves on past
    // it.
    at = std::max(at, hole);
  }
  // A hole at the end was never written, so the length is set here. An empty source skips the loop
  // and gets its empty copy.
  if (!out.resize(total)) return fail(out.errorString().toStdString());
  // Reports completion even when the loop copied nothing, and is the last chance to cancel.
  if (progress && !progress(1)) return fail("cancelled");
  // Bytes still buffered can fail to reach the disk, and `close` returns nothing, so the flush and
  // the error state after closing are both checked before the file gets its final name.
  if (!out.flush()) return fail(out.errorString().toStdString());
  out.close();
  if (out.error() != QFileDevice::NoError) return fail(out.errorString().toStdString());
  fs::rename(partial, finished, ec);
  if (ec) return fail(ec.message());
  dropExecuteBits(finished.string());
  return target->second;
}

// Does the same for bytes already in memory, under a new id and always in the current working
// folder.
std::optional<std::string> keepFileData(const QByteArray& bytes, std::string_view name) {
  std::string error;
  auto target = destinationFor(newKeptValue(name), error, Pictures::workingFolder());
  if (!target) {
    logKeepFailure(name, error);
    return std::nullopt;
  }
  if (!core::store::write_file(target->first,
                               std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
    logKeepFailure(name, "the file could not be written");
    return std::nullopt;
  }
  dropExecuteBits(target->first);
  return target->second;
}

// Looks in the working folder first, then the store, then among copied files. A path that
// `safe_relative` refuses ends the search before any of them is asked.
std::optional<std::string> fileURL(std::string_view value) {
  std::string relative = "files/" + std::string(value);
  if (!core::store::safe_relative(relative)) return std::nullopt;
  if (!Pictures::workingFolder().empty())
    if (auto here = core::store::confined(Pictures::workingFolder(), relative); here && isFile(*here))
      return here;
  if (auto stored = Pictures::storeLookup(relative)) return stored;
  return Pictures::copiedFile(relative);
}

void setOpenedElsewhere(std::function<void()> hook) { openedElsewhere() = std::move(hook); }

// The hook runs after the opener has been asked, whatever came of it, and may be unset.
void openFile(const std::string& path, platform::FileOpener& opener) {
  opener.open(path);
  if (openedElsewhere()) openedElsewhere()();
}

// Judged by the name alone, so the file is not read and need not exist: clip.mp4 is a movie, while
// a name without an extension never is.
bool isMovieFile(std::string_view path) {
  QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  if (QFileInfo(name).suffix().isEmpty()) return false;
  QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  return type.isValid() && type.name().startsWith(QStringLiteral("video/"));
}

std::optional<QByteArray> fileCard(const std::string& path) {
  auto bitmap = drawnFileCard(path);
  return bitmap ? encodeFileCard(*bitmap) : std::nullopt;
}

namespace {

void appendTo(png_structp to, png_bytep data, png_size_t n) {
  static_cast<QByteArray*>(png_get_io_ptr(to))
      ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
}

// Apart from its caller, so that the jump back on an error passes over no object of its own.
bool writeRows(png_structp writing, png_infop info, const QImage& rows, QByteArray* png) {
  // On an error libpng jumps back to this point with a value other than zero, which becomes false.
  // It has to be set before the calls below, as any of them may fail.
  if (setjmp(png_jmpbuf(writing))) return false;
  png_set_write_fn(writing, png, appendTo, nullptr);
  png_set_IHDR(writing, info, static_cast<png_uint_32>(rows.width()), static_cast<png_uint_32>(rows.height()),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_filter(writing, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(writing, 1);
  png_write_info(writing, info);
  // QImage pads its rows to whole multiples of four bytes, so each is passed by its own start, not
  // as one run of pixels.
  for (int y = 0; y < rows.height(); ++y) png_write_row(writing, rows.constScanLine(y));
  png_write_end(writing, info);
  return true;
}

}  // namespace

std::optional<QByteArray> encodeFileCard(const QImage& card) {
  // The card is opaque and mostly paper: rows written unfiltered and packed lightly encode four
  // times faster than Qt's writer with its filter search, and come out smaller, which many files
  // added at once wait on.
  const QImage rows = card.convertToFormat(QImage::Format_RGB888);
  if (rows.isNull()) return std::nullopt;
  png_structp writing = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!writing) return std::nullopt;
  png_infop info = png_create_info_struct(writing);
  QByteArray png;
  const bool written = info && writeRows(writing, info, rows, &png);
  // Reached on success and failure alike, so both structures are freed even when the rows broke
  // off half way; the partial bytes are then dropped.
  png_destroy_write_struct(&writing, info ? &info : nullptr);
  if (!written) return std::nullopt;
  return png;
}

namespace {

// Works out to x 58 and y 16, 64 each way: centred across the card's 180, with its lower edge at
// 80, which is 70 above the card's bottom.
const QRect kFileIconBox((180 - 64) / 2, 150 - 70 - 64, 64, 64);

QMimeType typeOfFile(const QString& file) {
  return QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
}

// The card around its icon, which `icon` draws in the box it is given.
QString kindOf(const QMimeType& type) {
  // A name the database doesn't know gets its default type, and the card then says "File" in place
  // of that type's description.
  return (type.isValid() && !type.isDefault() && !type.comment().isEmpty()) ? type.comment()
                                                                            : QStringLiteral("File");
}

// Draws a card of 180 by 150: the icon down to 80, the name from 86 to 122 and the kind from 124
// to 140. The painter lives in an inner block so that it has finished before the bitmap is
// returned.
std::optional<QImage> drawCard(const std::string& path, const QString& kind,
                               const std::function<void(QPainter&, const QRect&)>& icon) {
  auto bitmap = canvas::makeBitmap(180, 150, 2);
  if (!bitmap) return std::nullopt;
  QFileInfo info(QString::fromStdString(path));
  {
    QPainter p(&*bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, 180, 150), Qt::white);
    // The card is drawn y down; (0, 0) at the bottom left of the rules is (0, 150) here.
    icon(p, kFileIconBox);
    QColor ink = QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1);
    QFont nameFont = look::faceFont(look::Face::chalkboard, 13);
    QFontMetricsF nameMetrics(nameFont, look::measuringDevice());
    // Shortened in the middle, which keeps the start of the name and its extension; 160 is the
    // card's width less 10 at either side.
    QString shown = nameMetrics.elidedText(info.fileName(), Qt::ElideMiddle, 160);
    p.setFont(nameFont);
    p.setPen(ink);
    // Sheet fonts are sized against 72 dots an inch; this bitmap reads them at its own.
    QFont drawn = nameFont;
    // At 96 dots an inch 13 becomes 9.75 points, which is 13 pixels again, so the name takes the
    // width it was measured at.
    drawn.setPointSizeF(13 * 72.0 / p.device()->logicalDpiY());
    p.setFont(drawn);
    p.drawText(QRectF(10, 150 - 28 - 36, 160, 36), Qt::AlignCenter, shown);
    QFont kindFont;
    kindFont.setPointSizeF(10 * 72.0 / p.device()->logicalDpiY());
    kindFont.setWeight(QFont::Medium);
    p.setFont(kindFont);
    QColor faded = ink;
    faded.setAlphaF(0.55f);
    p.setPen(faded);
    p.drawText(QRectF(10, 150 - 10 - 16, 160, 16), Qt::AlignCenter, kind);
  }
  return bitmap;
}

}  // namespace

std::optional<QImage> drawnFileCard(const std::string& path) {
  QMimeType type = typeOfFile(QString::fromStdString(path));
  return drawCard(path, kindOf(type),
                  [&](QPainter& p, const QRect& box) { look::fileTypeIcon(type).paint(&p, box); });
}

// Gives the index to pass to `draw`. Files of one type share an entry, so the icon is painted once
// per type however many files there are.
size_t FileCards::prepare(const std::string& path) {
  // The type database takes one lock for every question, so it is asked here, not on every core.
  QMimeType type = typeOfFile(QString::fromStdString(path));
  if (auto known = known_.find(type.name()); known != known_.end()) return known->second;
  // On the card's own paper, so that its edges blend as when drawn on the card.
  QImage icon(kFileIconBox.size() * 2, QImage::Format_ARGB32_Premultiplied);
  // The image is 128 pixels square; the ratio of 2 lets it be painted in the card's own units, 64
  // by 64.
  icon.setDevicePixelRatio(2);
  icon.fill(Qt::white);
  {
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    look::fileTypeIcon(type).paint(&p, QRect(QPoint(), kFileIconBox.size()));
  }
  types_.push_back({std::move(icon), kindOf(type)});
  // The entry was added just before, so its index is the new size less one: 0 for the first type,
  // 1 for the second.
  known_.emplace(type.name(), types_.size() - 1);
  return types_.size() - 1;
}

// Reads the prepared entries without changing them, so several cards can be drawn at once as long
// as no `prepare` runs meanwhile, since adding an entry may move the others. An index that was
// never given out yields none.
std::optional<QImage> FileCards::draw(const std::string& path, size_t type) const {
  if (type >= types_.size()) return std::nullopt;
  const Type& look = types_[type];
  return drawCard(path, look.kind, [&](QPainter& p, const QRect& box) { p.drawImage(box, look.icon); });
}

// None when there is no frame, when it is a null image, or when it can't be encoded as PNG.
std::optional<QByteArray> movieFrame(const std::string& path, platform::MovieFrames& frames) {
  auto frame = frames.firstFrame(path);
  if (!frame || frame->isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!frame->save(&buffer, "PNG")) return std::nullopt;
  return png;
}

// The painter's state is saved and restored, so the caller's settings survive.
void drawPlayButton(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath oval;
  oval.addEllipse(rect);
  canvas::fillWithShadow(painter, oval, QColor::fromRgbF(1, 1, 1, 0.92f), QPointF(0, -1), 4,
                         QColor::fromRgbF(0, 0, 0, 0.35f));
  QPainterPath triangle;
  double w = rect.width(), h = rect.height();
  QPointF mid = rect.center();
  // In a square of 100 the corners are (36, 70), (72, 50) and (36, 30): pointing right, and the
  // same whether y runs up or down.
  triangle.moveTo(mid.x() - 0.14 * w, mid.y() + 0.2 * h);
  triangle.lineTo(mid.x() + 0.22 * w, mid.y());
  triangle.lineTo(mid.x() - 0.14 * w, mid.y() - 0.2 * h);
  triangle.closeSubpath();
  painter.fillPath(triangle, QColor::fromRgbF(0.24f, 0.2f, 0.18f, 1));
  painter.restore();
}

}  // namespace sheets::AttachedFiles
