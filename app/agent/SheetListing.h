// What list_sheets and the desktop's sheet search know of the sheets not on screen: each
// sheet.json's words and counts, kept while the file's marks stay, so a listing reads a sheet
// once; a big one is read on a thread of its own so the listing never holds the interface thread.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/sheets/Sheet.h"
#include "common/result.h"
#include "core/store/files.h"

namespace agent {

// A sheet as a listing tells it.
struct ListedSheet {
  enum class Kind { sheet, unopened, none };
  Kind kind = Kind::none;
  sheets::Sheet head;  // its id, name and dates, none of its things
  std::string firstWords;
  std::string lowered;  // every word, in lower case, to search
  uint32_t pens = 0;
  size_t things = 0;
  std::string why;  // unopened: what loadOrWhy said

  // From what loadOrWhy answered for the sheet in `folder`.
  static ListedSheet of(vova::Result<std::optional<sheets::Sheet>, std::string> read,
                        const std::string& folder);
  // Whether its words hold `needle`, which is in lower case.
  bool holds(std::string_view needle) const;
};

class SheetListing {
 public:
  SheetListing();
  // A read still under way is dropped: nothing comes of it.
  ~SheetListing();

  // What was kept of `file` while it has `mark`; none when not kept or changed since.
  const ListedSheet* kept(const std::string& file, const std::optional<core::store::FileMark>& mark) const;
  void keep(const std::string& file, const core::store::FileMark& mark, ListedSheet listed);
  // Forgets every file but those `keeps` answers true for.
  void keepOnly(const std::function<bool(const std::string& file)>& keeps);
  size_t size() const { return kept_.size(); }

  // Reads the sheet of `folder` through the plain reader on a thread of its own, then runs
  // `then` here with the file's mark from before the reading, unless this listing has gone.
  using Read = std::function<void(std::optional<core::store::FileMark>, ListedSheet)>;
  void readAside(const std::string& folder, Read then);
  // Runs `then` here after `ms`, unless this listing has gone by then.
  void later(int ms, std::function<void()> then);

 private:
  struct Entry {
    core::store::FileMark mark;
    ListedSheet listed;
  };
  std::map<std::string, Entry> kept_;
  // Shared with the reading threads: they post here only while the listing lives.
  struct Posting {
    std::mutex lock;
    QObject* receiver = nullptr;
  };
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<Posting> posting_;
};

}  // namespace agent
