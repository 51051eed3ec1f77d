// The local copy of the user's Readwise library, kept as highlights.json in
// $XDG_DATA_HOME/Vovadavare/Readwise: loaded once, replaced after each refresh, emptied on
// disconnect, and the export pages that refresh it. A damaged file is set aside and counts as no
// copy until a whole fetch replaces it. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/readwise/Readwise.h"
#include "service/readwise.h"

namespace readwise {

class Library {
 public:
  // `folder` holds highlights.json; `wallClock` answers seconds since 1970.
  Library(Client& client, std::string folder, std::function<double()> wallClock = {});

  // Where the application keeps the copy.
  static std::string standardFolder();
  std::string file() const { return folder_ + "/highlights.json"; }

  // The copy in use; the file is read on the first call only.
  std::shared_ptr<const service::ReadwiseCopy> current();
  // Makes `copy` current and writes the file; a failed write is dropped.
  void save(std::shared_ptr<const service::ReadwiseCopy> copy);
  // An empty copy becomes current and the file goes.
  void reset();

  // Every export page since `since` (seconds since 1970; none asks for everything), gathered in
  // order; `progress` hears the running count of highlights after each page.
  void fetch(std::optional<double> since, std::function<void(size_t)> progress,
             std::function<void(long long)> waiting, std::function<void(Result<service::ReadwisePage>)> done);
  // Fetches what changed since two minutes before the last ask and merges it in, unless the copy
  // was asked less than `window` seconds ago. A failure leaves the copy and the file as they were.
  void refresh(double window, std::function<void(size_t)> progress, std::function<void(long long)> waiting,
               std::function<void(std::optional<Problem>)> done);

 private:
  void page(std::shared_ptr<service::ReadwisePage> gathered, std::shared_ptr<std::set<std::string>> followed,
            std::optional<double> since, std::optional<std::string> cursor,
            std::function<void(size_t)> progress, std::function<void(long long)> waiting,
            std::function<void(Result<service::ReadwisePage>)> done);

  Client& client_;
  std::string folder_;
  std::function<double()> wallClock_;
  std::shared_ptr<const service::ReadwiseCopy> current_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The time as the export's `updatedAfter` takes it: "2026-12-16T06:48:15Z".
std::string isoTime(double seconds);

}  // namespace readwise
