// Files kept with a sheet: copies under files/<ID>/<safe name> of the working folder, found again
// there, in the folder store's folders or in the copy folder, opened in their default
// application, and shown as a file card or a movie's play button. A `file` value comes from a
// sheet, so it is confined below each folder before any lookup. Main thread only, but for
// keepFileIn, keepFileAs, encodeFileCard and FileCards::draw, which any thread may call.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;
namespace platform {
class FileOpener;
class MovieFrames;
}  // namespace platform

namespace sheets::AttachedFiles {

// Copies the file into the working folder; the kept value "<ID>/<safe name>", or none (logged).
// Only regular files are kept; a failed copy leaves nothing behind.
std::optional<std::string> keepFile(const std::string& path);
// The same into the sheet folder `folder`, from any thread; `progress` gets the share copied and
// answers false to stop (the copy is then dropped).
std::optional<std::string> keepFileIn(const std::string& path, const std::string& folder,
                                      const std::function<bool(double)>& progress);
// A new kept value for a file named `name`, on any thread.
std::string newKeptValue(std::string_view name);
// As keepFileIn, kept as `value` (from newKeptValue); `value`, or none (logged).
std::optional<std::string> keepFileAs(const std::string& path, const std::string& folder,
                                      const std::string& value, const std::function<bool(double)>& progress);
// The same for contents in memory under `name`.
std::optional<std::string> keepFileData(const QByteArray& bytes, std::string_view name);
// Where the kept file is now: the working folder, the folder store, then the copy folder.
std::optional<std::string> fileURL(std::string_view value);
// Opens the file with `opener`, then calls the openedElsewhere hook when one is set.
void openFile(const std::string& path, platform::FileOpener& opener);
void setOpenedElsewhere(std::function<void()> hook);
// Whether the path's extension names a movie type.
bool isMovieFile(std::string_view path);
// The 180 × 150 point card (at 2 pixels a point) of a file: its icon, name and kind, as PNG.
std::optional<QByteArray> fileCard(const std::string& path);
// The same card drawn, not yet encoded, and its encoding.
std::optional<QImage> drawnFileCard(const std::string& path);
std::optional<QByteArray> encodeFileCard(const QImage& card);
// The cards of many files, drawn on any thread: each type's icon, which only the interface thread
// may draw, and its name are found there first by `prepare`, once a type; `draw` then takes the path
// with the type `prepare` gave for it.
class FileCards {
 public:
  size_t prepare(const std::string& path);
  std::optional<QImage> draw(const std::string& path, size_t type) const;

 private:
  struct Type {
    QImage icon;
    QString kind;
  };
  std::vector<Type> types_;
  std::unordered_map<QString, size_t> known_;
};
// The movie's first frame as PNG bytes, at most 640 points on a side; none on any failure.
std::optional<QByteArray> movieFrame(const std::string& path, platform::MovieFrames& frames);
// The round play button that marks a movie, inscribed in `rect` of a y-up painter.
void drawPlayButton(QPainter& painter, const QRectF& rect);

}  // namespace sheets::AttachedFiles
