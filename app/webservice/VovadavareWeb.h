// The publishing client as the controller reads it: which sheets are published with visitor
// notes, the notes held for each, and the two requests about notes. The client that talks to the
// service derives from it; this plain one publishes nothing, fetching answers what is held and
// removing fails. Main thread; the requests answer through `done`, possibly later.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/publish/api.h"
#include "core/uuid.h"

namespace sheets {
struct Sheet;
}

namespace shell {

using VisitorNote = core::publish::PublishNote;

class VovadavareWeb {
 public:
  // One published page. `live`, `published` and `pdfs` are kept here only, never sent.
  struct PublishedSheet {
    std::string slug;
    std::string url;
    std::string title;
    core::publish::PublishVisibility visibility = core::publish::PublishVisibility::Unlisted;
    bool hasPassword = false;
    bool notes = false;  // the page takes visitor notes
    bool mark = true;
    bool live = true;          // put up again after each save of the sheet
    double published = 0;      // when it last went up, seconds since 1970
    std::optional<bool> pdfs;  // true or none: the PDFs behind its cards went up too
    bool operator==(const PublishedSheet&) const = default;
  };
  virtual ~VovadavareWeb() = default;

  std::map<core::Uuid, PublishedSheet> sheets;
  std::map<core::Uuid, std::vector<VisitorNote>> notes;

  // The notes held for `sheet`, the empty list when none.
  std::vector<VisitorNote> notesOf(const core::Uuid& sheet) const {
    auto held = notes.find(sheet);
    return held == notes.end() ? std::vector<VisitorNote>{} : held->second;
  }
  // Asks the service for a published sheet's notes and keeps them; answers the notes then held.
  virtual void fetchNotes(const core::Uuid& sheet, std::function<void(std::vector<VisitorNote>)> done) {
    done(notesOf(sheet));
  }
  // Brings the list of published sheets up to date.
  virtual void refresh(std::function<void()> done) {
    if (done) done();
  }
  // After each save of a sheet kept in `folder`: a page that keeps up with it goes up again.
  virtual void sheetSaved(const sheets::Sheet& /*sheet*/, const std::string& /*folder*/) {}
  // Asks the service to drop the note from the sheet's page; answers whether it did.
  virtual void removeNote(const std::string& /*note*/, const core::Uuid& /*sheet*/,
                          std::function<void(bool)> done) {
    done(false);
  }
};

}  // namespace shell
