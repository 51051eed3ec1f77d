// Reading what a paste or a drop offers, without a display: the files and pictures it names, the
// web links, a selection from a web page with the page's address, and our own kinds. Only local
// regular files are read, and only as much as the reading needs. Main thread only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace canvas::Pasteboard {

// The data of `from`, each reading of it (a type in a kind) asked of it once: the system's
// clipboard hands its data over anew at each ask, and a paste's checks read the same text and file
// list one after the other, for thousands of copied files the whole list each time. It answers as
// `from` does, and lives no longer than `from`.
class Held : public QMimeData {
 public:
  explicit Held(const QMimeData& from) : from_(from) {}
  QStringList formats() const override;
  bool hasFormat(const QString& type) const override;

 protected:
  QVariant retrieveData(const QString& type, QMetaType kind) const override;

 private:
  const QMimeData& from_;
  mutable std::optional<QStringList> formats_;
  mutable QHash<QString, bool> has_;
  mutable QHash<QString, QVariant> held_;
};

// The local file URLs offered (text/uri-list, then the file manager's copied files), in order,
// without repeats.
QList<QUrl> localFiles(const QMimeData& data);
// Whether a local file is a regular file (not a folder, FIFO or device).
bool isRegularFile(const QUrl& file);
// Whether the file's name makes it a picture (an image/* type by extension).
bool namedAsPicture(const QUrl& file);
// As namedAsPicture, for a local path, asked of the type database itself.
bool typeNamesPicture(const QString& path);
// The type database's name patterns, to tell by which ending a name is typed. Any thread; making
// one reads the whole database (about a tenth of a second).
class PictureNames {
 public:
  PictureNames();
  // The ending that alone decides the type of the file at `path`: every name with that ending is
  // typed alike, being matched by the same patterns. None when the name itself must be asked: it
  // is a whole-name pattern, matches a pattern other than "*ending", is all ending, or is not plain
  // ASCII.
  std::optional<QString> ending(const QString& path) const;

 private:
  struct Names {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  // In lower case: whole names, the tails of "*tail" patterns, and the other patterns.
  std::unordered_set<std::string, Names, std::equal_to<>> whole_, tails_;
  struct Wild {
    std::string pattern, run;
    bool leads;  // `run` begins the pattern, else it stands after a wildcard
  };
  std::vector<Wild> other_;
};
// The offered files that are not named as pictures, pasteboard order.
QList<QUrl> fileURLs(const QMimeData& data);
// The local files offered, read from the pasteboard once and told apart by name once: those named
// as pictures and the others (fileURLs), each in pasteboard order.
struct LocalFiles {
  QList<QUrl> pictures, others;
  bool empty() const { return pictures.isEmpty() && others.isEmpty(); }
};
// Many names are told apart by ending once the database's patterns are made aside, which the first
// such sorting sets off.
LocalFiles sortedFiles(const QMimeData& data);
// Whether many names are told apart by ending now.
bool manyNamesByEnding();
// The largest picture file read as a picture: a larger one is kept as a file instead.
inline constexpr int64_t kLargestPictureRead = int64_t{64} << 20;
// The picture data offered: the readable picture files, else the image the data holds as PNG;
// `unread` gets the picture-named regular files no decoder reads, or over kLargestPictureRead,
// which are kept as files.
QList<QByteArray> pictures(const QMimeData& data, QList<QUrl>* unread = nullptr);
// As above, with the files named as pictures already read from `data`.
QList<QByteArray> pictures(const QMimeData& data, const QList<QUrl>& named, QList<QUrl>* unread);
bool hasPictures(const QMimeData& data);
// The web link a `.webloc` file holds (XML or binary property list, at most 64 KB).
std::optional<QUrl> weblocLink(const QUrl& file);
// Whether a dropped file becomes a file thing: not a `.webloc` with a link, not among `taken`.
bool isPlainFile(const QUrl& file, const QList<QUrl>& taken);
// The web links offered; failing those, the plain text when it is one link alone.
QList<QUrl> links(const QMimeData& data);
struct Quote {
  std::string words;
  std::string source;
};
// A selection from a web page with the page's address; none when the text is itself a link.
std::optional<Quote> quote(const QMimeData& data);
// The plain text with its line ends made "\n"; none when there is no text.
std::optional<QString> text(const QMimeData& data);

}  // namespace canvas::Pasteboard
