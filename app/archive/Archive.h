// The archive: one folder, shared by every workspace, whose entries are things kept for later
// (files, pictures, quotes, words, links and cards taken off sheets). Its list is nothing but the
// folder's listing, newest first. It keeps what a drop offers, moves entries to the Trash and
// back, and makes their thumbnails (on a worker, kept in memory only). Main thread only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
namespace platform {
class Trash;
class MovieFrames;
}  // namespace platform

namespace archive {

struct Item {
  std::string name;  // the entry's file name, extension included
  // Its birth time in milliseconds since 1970; the distant past when the system keeps none.
  int64_t added = kDistantPast;
  bool operator==(const Item&) const = default;
  static constexpr int64_t kDistantPast = INT64_MIN;
};

struct Removed {
  std::string name;     // its name in the archive
  std::string inTrash;  // where the Trash keeps it
  bool operator==(const Removed&) const = default;
};

class Archive : public QObject {
  Q_OBJECT
 public:
  // `folder` answers the archive folder (made when missing), empty when there is none.
  Archive(std::function<std::string()> folder, platform::Trash& trash);
  ~Archive() override;

  std::string folder() const;
  const std::vector<Item>& items() const { return items_; }
  const std::optional<Removed>& lastRemoved() const { return lastRemoved_; }
  // The last listing failed: `items` are those of the listing before.
  bool unreadable() const { return unreadable_; }

  // Reads the folder again; false (items kept) when it cannot be listed.
  bool reload();
  // Keeps what a drop or paste offers; how many things were kept.
  int take(const QMimeData& data);
  bool keepCard(const QByteArray& clipping, const std::optional<QByteArray>& preview);
  int keepFiles(const QList<QUrl>& files);
  bool keepData(const QByteArray& bytes, const std::string& name);
  bool keepText(const QString& text, const std::string& name);
  // `title` given but empty names the entry "Untitled".
  bool keepLink(const QUrl& link, const std::optional<QString>& title);

  // The entry's path in the archive folder.
  std::string url(const std::string& name) const;
  // To the Trash, remembered for Put Back.
  void remove(const Item& item);
  // The last removal back in the archive (under a free name); false when there is none or it
  // could not be moved.
  bool putBack();

  // A picture for the entry now: the cached thumbnail, a card's preview.png, else the file type's
  // icon while a thumbnail is made on a worker (`thumbnailsChanged` tells when it arrives).
  QImage thumbnail(const Item& item);
  // The movie stills of the workers; none reads no movies.
  platform::MovieFrames* movieFrames = nullptr;
  // Waits for the thumbnails and large copies under way (tests).
  void waitForThumbnails();
  // Files above this size are copied on a worker.
  static constexpr uintmax_t kLargeFile = uintmax_t(64) << 20;
  size_t thumbnailBytes() const { return cacheBytes_; }
  static constexpr size_t kThumbnailBudget = size_t(64) << 20;
  static constexpr int kThumbnailPixels = 168;  // 84 points at scale 2

  // A title as an entry name: "/" to "-", ":" to " -", line breaks to spaces, trimmed, "Untitled"
  // when empty, at most 80 characters; leading dots dropped and at most 200 UTF-8 bytes.
  static std::string fileName(std::string_view title);
  // A dropped file's own name made safe in the same way, its extension kept.
  static std::string entryName(std::string_view name);
  // The moment in the user's locale, with "/" as "-" and ":" as ".".
  static std::string pictureStamp(const QDateTime& at);
  // By `added`, newest first; equal dates keep their order.
  static void sortNewestFirst(std::vector<Item>& items);
  // What the archive's panels take, in order.
  static QStringList dropTypes();

 Q_SIGNALS:
  // `items`, `lastRemoved` or `unreadable` changed.
  void changed();
  void thumbnailsChanged();

 private:
  // Moves a finished copy at `built` in the archive folder to a free version of `name`, never
  // over anything; the name it took, or none (the copy is removed).
  std::optional<std::string> place(const std::string& built, const std::string& name);
  std::string buildName() const;
  void cache(const std::string& name, QImage image);
  void generate(const std::string& name);

  std::function<std::string()> folder_;
  platform::Trash& trash_;
  std::vector<Item> items_;
  std::optional<Removed> lastRemoved_;
  bool unreadable_ = false;
  // The cache, least recently shown first.
  std::list<std::string> order_;
  std::map<std::string, std::pair<QImage, std::list<std::string>::iterator>> thumbnails_;
  size_t cacheBytes_ = 0;
  std::set<std::string> making_;  // asked of the workers
  std::set<std::string> barren_;  // nothing came of it
  QThreadPool pool_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace archive
