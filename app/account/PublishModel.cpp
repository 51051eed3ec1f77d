/*
 * Holds the publishing choices for one sheet and carries them to the web client. load() fills them
 * from the published record or from defaults; publish(), saveChanges() and unpublish() then hand
 * the work to the client and take the outcome in a callback. Failures land in `trouble`, and
 * changed() tells listeners to read the state again. A callback that uses the model first checks
 * `alive_`, so an answer that comes after the model is gone does nothing.
 */
#include "app/account/PublishModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cctype>

#include "app/platform/Desktop.h"
#include "app/sounds/Sounds.h"
#include "app/telemetry/Telemetry.h"
#include "core/text/unicode.h"

namespace account {

using Visibility = core::publish::PublishVisibility;

std::string visibilityName(Visibility visibility) {
  std::string name(core::publish::visibility_word(visibility));
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string stampAnnouncement(const Stamp& stamp) {
  std::string words;
  bool start = true;
  // `start` is true at first and again after a space, so "COPIED" gives "Copied" and "PUBLISHED
  // AGAIN" keeps its P and second A as capitals. `detail` follows as it stands.
  for (char c : stamp.words) {
    words += static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c))
                                     : std::tolower(static_cast<unsigned char>(c)));
    start = c == ' ';
  }
  return words + ", " + stamp.detail;
}

PublishModel::PublishModel(WebClient& web, platform::Clock& clock, DrawSheet draw, QObject* parent)
    : QObject(parent), web_(web), clock_(clock), draw_(std::move(draw)) {
  connect(&web_, &WebClient::changed, this, &PublishModel::changed);
}

// Looks the sheet up by id on each call, null while it has no record. The pointer leads into the
// client's map, so don't keep it past anything that may change the map.
const shell::VovadavareWeb::PublishedSheet* PublishModel::published() const {
  auto held = web_.sheets.find(sheet.sheet.id);
  return held == web_.sheets.end() ? nullptr : &held->second;
}

std::optional<std::string> PublishModel::progress() const {
  auto held = web_.progress.find(sheet.sheet.id);
  if (held == web_.progress.end()) return std::nullopt;
  return held->second;
}

std::vector<shell::VisitorNote> PublishModel::visitorNotes() const { return web_.notesOf(sheet.sheet.id); }

bool PublishModel::needsPassword() const {
  if (visibility != Visibility::Protected) return false;
  if (password.empty()) {
    const auto* record = published();
    // With nothing typed, a password the page already has will do; a sheet not yet published, or
    // published without one, needs one.
    return !(record && record->hasPassword);
  }
  // Characters as the user sees them: "ééé" is three, though six bytes.
  return core::text::grapheme_count(password) < 4;
}

// `live` and `pdfs` are left out because setLive() and setPdfs() act on a published page at once.
// Any typed password counts as a change, as there is no old one here to compare it with.
bool PublishModel::hasChanges() const {
  const auto* record = published();
  if (!record) return false;
  return record->visibility != visibility || record->notes != notes || record->mark != mark ||
         !password.empty();
}

int PublishModel::pdfCount() const {
  int count = 0;
  for (const auto& image : sheet.sheet.images)
    count += image.card && image.card->kind == sheets::Card::Kind::pdf && image.file;
  return count;
}

WebSettings PublishModel::settings() const {
  return {visibility, password.empty() ? std::nullopt : std::optional<std::string>(password),
          notes,      mark,
          live,       pdfs};
}

void PublishModel::load(const SheetToPublish& given, const std::string& givenTitle) {
  sheet = given;
  title = givenTitle;
  preview.reset();
  if (draw_) preview = draw_(sheet.sheet);
  trouble.reset();
  flash.reset();
  // A password typed for the sheet shown before must not go up with this one.
  password.clear();
  confirmingUnpublish = false;
  if (const auto* record = published()) {
    visibility = record->visibility;
    notes = record->notes;
    mark = record->mark;
    live = record->live;
    pdfs = record->pdfs == true;
    // The list handed to the callback is dropped, since visitorNotes() reads the client's own.
    web_.fetchNotes(sheet.sheet.id, [](std::vector<shell::VisitorNote>) {});
  } else {
    visibility = Visibility::Unlisted;
    notes = false;
    mark = true;
    live = true;
    pdfs = false;
  }
  web_.refresh();
  Q_EMIT changed();
}

void PublishModel::publish() {
  if (needsPassword() || progress()) return;
  trouble.reset();
  // Asked before the upload: by the time the answer arrives the client may already hold the
  // record, and a first publish would be stamped "PUBLISHED AGAIN".
  const bool first = !published();
  std::weak_ptr<bool> alive = alive_;
  web_.publish(sheet, title, settings(), [this, alive, first](std::optional<Problem> problem) {
    if (!alive.lock()) return;
    if (problem) {
      trouble = problem;
      shell::Telemetry::sendError("publish." + problem->code, "", true, {{"where", "publish"}});
      Q_EMIT changed();
      return;
    }
    shell::Telemetry::send("sheet_published", {{"first", first},
                                               {"visibility", core::publish::visibility_word(visibility)},
                                               {"notes", notes},
                                               {"live", live},
                                               {"pdfs", pdfs}});
    // Cleared on success, so hasChanges() stops counting it; a failure has returned above and
    // keeps it for another try.
    password.clear();
    stamp = Stamp{core::Uuid::random(), first ? "PUBLISHED" : "PUBLISHED AGAIN", visibilityName(visibility),
                  std::chrono::system_clock::now()};
    shell::Sounds::play("peel", 0, 1.0);
    Q_EMIT changed();
  });
  Q_EMIT changed();
}

// `applying` holds off a second save until this one ends, so it has to be cleared on failure, on
// success without notes, and after the notes are fetched. Left set, it would refuse every later
// save.
void PublishModel::saveChanges() {
  if (!published() || needsPassword() || applying) return;
  trouble.reset();
  applying = true;
  std::weak_ptr<bool> alive = alive_;
  web_.saveSettings(sheet.sheet.id, title, settings(), [this, alive](std::optional<Problem> problem) {
    if (!alive.lock()) return;
    if (problem) {
      trouble = problem;
      applying = false;
      Q_EMIT changed();
      return;
    }
    shell::Telemetry::send("sheet_published", {{"first", false},
                                               {"settings_only", true},
                                               {"visibility", core::publish::visibility_word(visibility)}});
    password.clear();
    showFlash("Changed");
    if (!notes) {
      applying = false;
      Q_EMIT changed();
      return;
    }
    web_.fetchNotes(sheet.sheet.id, [this, alive](std::vector<shell::VisitorNote>) {
      if (!alive.lock()) return;
      applying = false;
      Q_EMIT changed();
    });
  });
  Q_EMIT changed();
}

void PublishModel::unpublish() {
  confirmingUnpublish = false;
  trouble.reset();
  std::weak_ptr<bool> alive = alive_;
  web_.unpublish(sheet.sheet.id, [this, alive](std::optional<Problem> problem) {
    if (!alive.lock()) return;
    if (problem)
      trouble = problem;
    else
      showFlash("Taken down");
    Q_EMIT changed();
  });
  Q_EMIT changed();
}

void PublishModel::copyLink() {
  const auto* record = published();
  if (!record) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(record->url));
  shell::Sounds::play("thunk", 0, 1.0);
  stamp = Stamp{core::Uuid::random(), "COPIED", "Its link", std::chrono::system_clock::now()};
  Q_EMIT changed();
}

void PublishModel::removeNotes(const std::optional<std::string>& note) {
  std::weak_ptr<bool> alive = alive_;
  web_.removeNotes(note, sheet.sheet.id, [this, alive](std::optional<Problem> problem) {
    if (!alive.lock() || !problem) return;
    trouble = problem;
    Q_EMIT changed();
  });
}

// Before the first publish the choice is just kept, and goes up with settings().
void PublishModel::setLive(bool on) {
  live = on;
  if (published()) web_.setLive(on, sheet.sheet.id);
  Q_EMIT changed();
}

// Once published, this sends the sheet again through publish(), not a single setting as setLive()
// does.
void PublishModel::setPdfs(bool on) {
  pdfs = on;
  if (published()) publish();
  Q_EMIT changed();
}

void PublishModel::showFlash(const std::string& text) {
  flash = text;
  std::weak_ptr<bool> alive = alive_;
  // The timer clears only the text it was set for. If "Changed" is followed a second later by
  // "Taken down", the first timer, at 2.5 s, finds other words and leaves them, and the second
  // clears them at 3.5 s.
  clock_.after(2.5, [this, alive, text] {
    if (!alive.lock() || flash != text) return;
    flash.reset();
    Q_EMIT changed();
  });
  Q_EMIT changed();
}

}  // namespace account
