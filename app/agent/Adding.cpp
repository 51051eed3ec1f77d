// Putting things on the sheet on screen for an agent: a whole board in one build, or one thing
// of each adding tool, each added at the view middle and then placed.
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <unordered_set>

#include "app/agent/Agent.h"
#include "app/canvas/CanvasModel.h"
#include "app/platform/Desktop.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheetdrawing/StrokeGeometry.h"
#include "app/sheets/SheetPictures.h"
#include "app/sheets/ZazezFolder.h"
#include "app/storedsettings/StoredSettings.h"
#include "app/threads/Handoff.h"
#include "app/web/Web.h"
#include "core/store/files.h"
#include "service/link_previews.h"

namespace agent {

using sheets::Uuid;

namespace {

constexpr qint64 kMostPicture = 64ll << 20;
constexpr double kLargestLetters = 200;
// A note's text from which its layout would hold the interface thread past a frame or two.
constexpr size_t kLaidOutAside = 64 << 10;

// The canvas's ids in its own order (none for a stroke without a key), so what appears later can
// be told from them.
struct Present {
  std::vector<std::optional<Uuid>> strokes, images;
};

std::optional<Uuid> idOf(const sheets::Stroke& s) { return s.key; }
std::optional<Uuid> idOf(const sheets::SheetImage& i) { return i.id; }

template <class Thing>
std::vector<std::optional<Uuid>> idsOf(const std::vector<Thing>& things) {
  std::vector<std::optional<Uuid>> ids;
  ids.reserve(things.size());
  for (const auto& thing : things) ids.push_back(idOf(thing));
  return ids;
}

// Adds to `into` the ids of `things` that `was` did not hold. What came mostly went on the end,
// so an unchanged front spares a set of the whole sheet.
template <class Thing>
void appeared(const std::vector<Thing>& things, const std::vector<std::optional<Uuid>>& was,
              std::set<Uuid>& into) {
  bool front = things.size() >= was.size();
  for (size_t i = 0; front && i < was.size(); ++i) front = idOf(things[i]) == was[i];
  if (front) {
    for (size_t i = was.size(); i < things.size(); ++i)
      if (auto id = idOf(things[i])) into.insert(*id);
    return;
  }
  std::unordered_set<Uuid> known;
  for (const auto& id : was)
    if (id) known.insert(*id);
  for (const auto& thing : things)
    if (auto id = idOf(thing); id && !known.count(*id)) into.insert(*id);
}

// Notes what appeared on the canvas since `before` as the run's own.
void ownAdded(Run& run, const Present& before) {
  appeared(run.model().strokes(), before.strokes, run.added);
  appeared(run.model().images(), before.images, run.added);
}

// The web address a text makes, or none.
std::optional<QUrl> webAddress(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  if (!service::is_web_link(url.toString(QUrl::FullyEncoded).toStdString())) return std::nullopt;
  return url;
}

Answer<Uuid> newPictureID(canvas::CanvasEditing& model, size_t picturesBefore) {
  if (model.images().size() > picturesBefore) return model.images().back().id;
  return vova::err(std::string("That couldn't be put on the sheet."));
}

// A PDF's answer waits for its reading aside, so that one left as its file's tile says why.
void answerOnceRead(const std::shared_ptr<Run>& run, const Uuid& id,
                    std::function<void(Answer<Uuid>)> answer) {
  if (run->over) return;
  if (!run->app) return answer(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
  auto& reads = run->model().pdfReads();
  if (reads.reading(id)) return QTimer::singleShot(50, [=] { answerOnceRead(run, id, answer); });
  if (auto told = reads.takeTold(id)) run->told.push_back(std::move(*told));
  answer(id);
}

// A large file is copied off the main thread and placed when the copy is done: the answer waits
// for it, so that it names what was placed.
void placedAfterCopy(const std::shared_ptr<Run>& run, int copyingBefore, size_t picturesBefore,
                     std::function<void(Answer<Uuid>)> answer) {
  if (run->over) return;
  if (!run->app) return answer(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
  auto& model = run->model();
  if (model.images().size() == picturesBefore && model.copying() > copyingBefore)
    return QTimer::singleShot(50, [=] { placedAfterCopy(run, copyingBefore, picturesBefore, answer); });
  auto placed = newPictureID(model, picturesBefore);
  if (!placed) return answer(std::move(placed));
  answerOnceRead(run, *placed, std::move(answer));
}

// A file's bytes when it is a regular file small enough to take whole.
std::optional<QByteArray> smallFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostPicture)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return QByteArray::fromStdString(bytes);
}

// Base64 with every character outside its alphabet skipped; none when nothing is left.
std::optional<QByteArray> base64Of(const std::string& text) {
  QByteArray kept;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') kept.push_back(c);
  auto decoded = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

// Stickers of `ids`, now in their places, join the group of what they are stuck on there.
void stickDown(canvas::CanvasEditing& model, const std::vector<Uuid>& ids) {
  for (const Uuid& id : ids)
    if (auto item = model.itemFor(id); item && !item->isImage() && model.strokes()[item->index].sticker)
      model.autoGroup(item->index);
}

bool cardsLoading(const canvas::CanvasReading& model, const std::vector<Uuid>& ids) {
  std::set<Uuid> wanted(ids.begin(), ids.end());
  return std::any_of(model.images().begin(), model.images().end(), [&](const sheets::SheetImage& i) {
    return wanted.count(i.id) && i.card && i.card->loading.value_or(false);
  });
}

}  // namespace

// --- choosing stickers and files -----------------------------------------------------------------

Agent::Answer<std::string> Agent::stickerID(const std::optional<std::string>& group,
                                            std::optional<double> number) {
  VOVA_TRY(chosen, stickerGroup(group));
  double whole = std::trunc(number.value_or(1));
  if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18)
    return vova::err(std::string("`number` needs a whole number in range."));
  auto index = static_cast<int64_t>(whole) - 1;
  auto count = static_cast<int64_t>(chosen->stickers.size());
  if (index < 0 || index >= count)
    return vova::err("\u201c" + chosen->id() + "\u201d has stickers 1 to " + std::to_string(count) + ".");
  return chosen->stickers[static_cast<size_t>(index)];
}

namespace {

// The path with links resolved, as far as it exists; the rest as written.
std::string canonical(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

// Whether `path` lies below `folder`, component by component.
bool below(const std::string& path, const std::string& folder) {
  auto p = std::filesystem::path(path), f = std::filesystem::path(folder);
  auto [end, at] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  if (end != f.end() && !(std::next(end) == f.end() && end->empty())) return false;
  return at != p.end() && !at->empty();
}

}  // namespace

Agent::Answer<std::string> Agent::localFile(const std::string& path) {
  auto* folder = sheets::ZazezFolder::shared();
  if (!folder)
    return vova::err(std::string("Vovadavare has no zazez folder yet: open it and choose one first."));
  std::string rootShown = std::filesystem::path(folder->root()).lexically_normal().string();
  std::string archiveShown =
      std::filesystem::path(folder->sharedSubfolder("Archive")).lexically_normal().string();
  std::string named = path;
  if (named == "~" || named.starts_with("~/")) named = QDir::homePath().toStdString() + named.substr(1);
  if (!named.starts_with("/")) named = rootShown + "/" + named;
  named = std::filesystem::path(named).lexically_normal().string();
  std::string real = canonical(named);
  bool inside = below(real, canonical(rootShown)) || below(real, canonical(archiveShown));
  if (!inside)
    return vova::err("Vovadavare can only open files inside the zazez folder (" + rootShown +
                     "). Copy it into " + archiveShown + " first, then give that path.");
  std::error_code error;
  if (!std::filesystem::exists(real, error)) return vova::err("There's no file at " + named + ".");
  return real;
}

web::Web& Agent::web() {
  if (!web_) {
    web_ = std::make_unique<web::Web>();
    web_->fetchTimeoutMs = 30'000;
  }
  return *web_;
}

// --- one thing -----------------------------------------------------------------------------------

void Agent::addThing(const Args& thing, const std::shared_ptr<Run>& run, Then<Uuid> done) {
  std::string kind = thing.string("kind").value_or(thing.string("url") ? "link" : "note");
  if (kind == "file") kind = "picture";
  static const std::set<std::string> kinds{"note", "words", "sticker", "link", "quote", "picture"};
  if (!kinds.count(kind))
    return done(vova::err("There's no kind of thing called \u201c" + kind +
                          "\u201d: use note, words, link, quote, picture or sticker."));
  auto& model = run->model();
  QPointF middle = model.viewCentre();
  size_t picturesBefore = model.images().size();
  auto before = std::make_shared<const Present>(Present{idsOf(model.strokes()), idsOf(model.images())});
  // Every answer names the ref and counts what appeared as the run's own.
  auto answer = [run, before, done, ref = thing.string("ref")](Answer<Uuid> made) {
    if (made) {
      ownAdded(*run, *before);
      run->added.insert(*made);
      if (ref && !ref->empty()) run->refs[*ref] = *made;
    }
    done(std::move(made));
  };
  for (const char* key : {"width", "height", "font_size", "size"})
    if (auto given = positive(thing, key); !given) return answer(vova::err(given.error()));
  if (auto given = finite(thing, "angle"); !given) return answer(vova::err(given.error()));
  // Larger letters are no use on a sheet, and a note given a size shrinks them a point at a time.
  for (const char* key : {"font_size", "size"})
    if (auto letters = thing.number(key);
        letters && *letters > kLargestLetters && (std::string_view(key) == "font_size" || kind == "words"))
      return answer(vova::err("`" + std::string(key) + "` needs a letter size of at most 200."));

  if (kind == "note") {
    sheets::RGBA paper = notePapers().front().second;
    if (auto colour = thing.string("color")) {
      auto named = std::find_if(notePapers().begin(), notePapers().end(), [&](const auto& p) {
        return QString::fromStdString(p.first).compare(QString::fromStdString(*colour),
                                                       Qt::CaseInsensitive) == 0;
      });
      if (named != notePapers().end()) {
        paper = named->second;
      } else {
        auto read = parseColor(*colour);
        if (!read) return answer(vova::err(read.error()));
        paper = *read;
      }
    } else if (run->app) {
      const auto& c = run->app->settings().noteColor;
      paper = {c.r, c.g, c.b, c.a};
    }
    auto width = thing.number("width"), height = thing.number("height");
    auto text = thing.required("text");
    if (!text) return answer(vova::err(text.error()));
    sheets::Stroke note;
    note.tool = sheets::DrawingTool::gelPen;
    note.color = {0, 0, 0, 1};
    note.text = *text;
    note.fontSize = thing.number("font_size").value_or(20);
    static std::mt19937_64 tilts{std::random_device{}()};
    note.angle = std::uniform_real_distribution<double>(-0.035, std::nextafter(0.035, 1.0))(tilts);
    note.key = Uuid::random();
    std::optional<bool> titled;
    if (thing.boolean("title").value_or(false)) titled = true;
    note.note = sheets::StickyNote{paper, {width.value_or(200), height.value_or(190)}, titled};
    // The frame hangs from the point, so it can be measured before the note is placed.
    note.points = {{0, 0}};
    const bool fit = width || height;
    auto place = [context = QPointer<QObject>(context_.get()), run, middle, answer](sheets::Stroke note) {
      if (!context || run->over) return;
      if (!run->app)
        return answer(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
      auto& model = run->model();
      model.endTyping();
      model.putDown();
      QRectF frame = canvas::noteFrame(note).value_or(
          QRectF(0, -note.note->size.h, note.note->size.w, note.note->size.h));
      note.points = {{middle.x() - frame.width() / 2, middle.y() + frame.height() / 2}};
      model.addStroke(std::move(note));
      answer(model.settleNewNote());
    };
    if (note.text->size() < kLaidOutAside) {
      if (fit) canvas::CanvasModel::fitNoteText(note);
      return place(std::move(note));
    }
    // A long note is laid out aside, where its layout is kept for every thread: measured here, the
    // interface would stand still for as long. The worker lets the place go on the main thread.
    threads::start(
        *QThreadPool::globalInstance(),
        [note = std::move(note), fit, place = std::make_shared<decltype(place)>(std::move(place))]() mutable {
          if (fit) canvas::CanvasModel::fitNoteText(note);
          canvas::noteFrame(note);
          threads::post(qApp, [place = std::move(place), note = std::move(note)]() mutable {
            (*place)(std::move(note));
          });
        });
    return;
  }
  if (kind == "words") {
    QColor colour = model.pen().color;
    if (auto text = thing.string("color")) {
      auto read = parseColor(*text);
      if (!read) return answer(vova::err(read.error()));
      colour = QColor::fromRgbF(float(read->r), float(read->g), float(read->b), float(read->a));
    }
    auto text = thing.required("text");
    if (!text) return answer(vova::err(text.error()));
    auto size = thing.number("font_size");
    if (!size) size = thing.number("size");
    return answer(model.placeWords(*text, size, colour, middle));
  }
  if (kind == "sticker") {
    auto number = thing.number("number");
    if (number && !std::isfinite(*number))
      return answer(vova::err(std::string("`number` needs a whole number in range.")));
    auto sticker = stickerID(thing.string("group"), number);
    if (!sticker) return answer(vova::err(sticker.error()));
    std::optional<double> angle;
    if (auto degrees = thing.number("angle")) angle = *degrees * std::numbers::pi / 180;
    // It waits at the middle for its place, where what it lies on is not what it is stuck on.
    return answer(model.placeSticker(*sticker, angle, middle, thing.number("size").value_or(1), false));
  }
  if (kind == "link") {
    auto url = thing.required("url");
    if (!url) return answer(vova::err(url.error()));
    auto address = webAddress(*url);
    if (!address) return answer(vova::err("\u201c" + *url + "\u201d isn't a web address."));
    if (address->toString(QUrl::FullyEncoded).size() > qsizetype(core::linkcards::kMostLinkBytes))
      return answer(vova::err(std::string(canvas::CanvasModel::kLinkTooLong) + ": it has more than the " +
                              std::to_string(core::linkcards::kMostLinkBytes) +
                              " bytes an address may have."));
    model.addLinkCards({address->toString(QUrl::FullyEncoded).toStdString()}, middle);
    return answer(newPictureID(model, picturesBefore));
  }
  if (kind == "quote") {
    auto source = thing.required("source");
    if (!source) return answer(vova::err(source.error()));
    auto address = webAddress(*source);
    if (!address) return answer(vova::err("\u201c" + *source + "\u201d isn't a web address."));
    auto text = thing.required("text");
    if (!text) return answer(vova::err(text.error()));
    model.addQuote(*text, address->toString(QUrl::FullyEncoded).toStdString(), middle);
    return answer(newPictureID(model, picturesBefore));
  }
  // A picture: a file in the zazez folder, then base64 data, then an address.
  if (auto path = thing.string("path"); path && !path->empty()) {
    auto file = localFile(*path);
    if (!file) return answer(vova::err(file.error()));
    if (!canvas::CanvasModel::isPictureFile(*file)) {
      int copying = model.copying();
      model.addFiles({*file}, middle);
      if (model.images().size() == picturesBefore && model.copying() == copying)
        if (auto bytes = smallFile(*file)) model.addPictures({*bytes}, middle);
      return placedAfterCopy(run, copying, picturesBefore, answer);
    }
    // A picture file goes on as the picture it shows, as it does handed over the bus. It is read
    // aside, a plain file only: it may be large, or on a slow disk.
    auto place = [context = QPointer<QObject>(context_.get()), named = *file, run, middle,
                  answer](std::optional<QByteArray> bytes) {
      if (!context || run->over) return;
      if (!run->app)
        return answer(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
      auto& model = run->model();
      size_t count = model.images().size();
      auto large = bytes ? sheets::Pictures::tooLargeToAdd(*bytes) : std::nullopt;
      if (bytes && !large) model.addPictures({*bytes}, middle);
      // What does not show as a picture, too large to or no picture, is kept as the file it is;
      // one too large says why.
      if (model.images().size() == count) {
        model.addFiles({named}, middle);
        if (large && model.images().size() > count) run->told.push_back(*large + " It stays a file.");
      }
      answer(newPictureID(model, count));
    };
    // The worker holds the place only until it hands it back: it is let go on the main thread.
    threads::start(*QThreadPool::globalInstance(),
                   [named = *file, place = std::make_shared<decltype(place)>(std::move(place))]() mutable {
                     std::optional<QByteArray> bytes;
                     if (auto read = core::store::read_plain(named, size_t(kMostPicture)); read && *read)
                       bytes = QByteArray::fromStdString(**read);
                     threads::post(qApp,
                                   [place = std::move(place), bytes = std::move(bytes)] { (*place)(bytes); });
                   });
    return;
  }
  if (auto data = thing.string("base64"))
    if (auto bytes = base64Of(*data)) {
      if (auto large = sheets::Pictures::tooLargeToAdd(*bytes)) return answer(vova::err(*large));
      model.addPictures({*bytes}, middle);
      return answer(newPictureID(model, picturesBefore));
    }
  if (auto url = thing.string("url"))
    if (auto address = webAddress(*url)) {
      web::Request request;
      request.url = *address;
      request.limit = kMostPicture + 1;
      request.wholeOnly = false;
      std::string asked = *url;
      web().fetch(std::move(request), [run, middle, asked, answer](std::optional<web::Response> got) {
        if (run->over) return;
        if (!run->app)
          return answer(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
        if (!got) return answer(vova::err("The picture at \u201c" + asked + "\u201d couldn't be fetched."));
        if (got->data.size() > kMostPicture)
          return answer(vova::err("The picture at \u201c" + asked + "\u201d is larger than 64 MB."));
        if (auto large = sheets::Pictures::tooLargeToAdd(got->data)) return answer(vova::err(*large));
        auto& model = run->model();
        size_t count = model.images().size();
        model.addPictures({got->data}, middle);
        answer(newPictureID(model, count));
      });
      return;
    }
  answer(vova::err(std::string("A picture needs a path, a url or base64 data.")));
}

void Agent::waitForCards(const std::vector<Uuid>& ids, const std::shared_ptr<Run>& run, double seconds,
                         std::function<void()> done) {
  if (!run->app) return done();
  auto& clock = run->app->clock;
  double deadline = clock.now() + seconds;
  auto check = std::make_shared<std::function<void()>>();
  *check = [run, ids, deadline, done, weak = std::weak_ptr<std::function<void()>>(check)] {
    if (run->over) return;
    if (!run->app || !cardsLoading(run->model(), ids) || run->app->clock.now() >= deadline) return done();
    // The timer holds the loop; nothing else does.
    run->app->clock.after(0.2, [self = weak.lock()] { (*self)(); });
  };
  (*check)();
}

// --- the adding tools and build ------------------------------------------------------------------

void Agent::addBody(const Args& args, const std::shared_ptr<Run>& run, Then<Placed> done) {
  addThing(args, run, [this, args, run, done](Answer<Uuid> made) {
    if (!made) return done(vova::err(made.error()));
    Uuid id = *made;
    waitForCards({id}, run, 8, [args, run, id, done] {
      if (!run->app)
        return done(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
      if (auto placed = placeBeside(id, args, {}, *run); !placed) return done(vova::err(placed.error()));
      stickDown(run->model(), {id});
      done(Placed{{id}, {}});
    });
  });
}

void Agent::add(const std::optional<std::string>& sheet, const json::Object& arguments,
                Then<json::Value> done) {
  Args args{arguments};
  runEdit(
      sheet,
      [this, args](const std::shared_ptr<Run>& run, Then<Placed> finish) {
        addBody(args, run, std::move(finish));
      },
      std::move(done));
}

namespace {

// Runs `step` for each of `count` items in turn, each starting when the one before answered;
// the first failure ends it.
void inTurn(size_t count, std::function<void(size_t, std::function<void(Answer<void>)>)> step,
            std::function<void(Answer<void>)> done, size_t at = 0) {
  if (at == count) return done({});
  step(at, [count, step, done, at](Answer<void> result) {
    if (!result) return done(result);
    inTurn(count, step, done, at + 1);
  });
}

std::vector<json::Object> objectsOf(const json::Value* list) {
  std::vector<json::Object> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : list->items()) {
    if (!item.is_object()) return {};
    out.push_back(*item.if_object());
  }
  return out;
}

}  // namespace

void Agent::buildThings(const Args& args, const std::shared_ptr<Run>& run, Then<std::vector<Uuid>> done) {
  std::vector<json::Object> things = objectsOf(args.values.find("things"));
  if (things.empty())
    return done(vova::err(std::string("`things` is needed: a list of things to put on the sheet.")));
  auto kept = std::make_shared<std::vector<Uuid>>();
  auto add = [this, things, run, kept](size_t i, std::function<void(Answer<void>)> next) {
    addThing(Args{things[i]}, run, [kept, next](Answer<Uuid> made) {
      if (!made) return next(vova::err(made.error()));
      kept->push_back(*made);
      next({});
    });
  };
  inTurn(
      things.size(), add,
      [this, args, run, kept, things, done](Answer<void> added) {
        if (!added) return done(vova::err(added.error()));
        waitForCards(*kept, run, 8, [args, run, kept, things, done] {
          if (!run->app)
            return done(vova::err(std::string("Vovadavare isn't ready yet. Try again in a moment.")));
          auto rest = [&]() -> Answer<void> {
            auto& model = run->model();
            // The layout of some or all of the things.
            std::set<Uuid> laidOut;
            if (const auto* given = args.values.find("layout"); given && given->is_object()) {
              Args layout{*given->if_object()};
              std::vector<Uuid> ids;
              for (const auto& text : layout.strings("things")) {
                VOVA_TRY(id, thingID(text, *run));
                ids.push_back(id);
              }
              if (ids.empty()) ids = *kept;
              std::string style = layout.string("style").value_or("grid");
              VOVA_TRY(gapGiven, finite(layout, "gap"));
              double gap = gapGiven.value_or(30);
              std::optional<int64_t> columns;
              if (auto n = layout.number("columns")) {
                double whole = std::trunc(*n);
                if (!std::isfinite(whole) || std::fabs(whole) >= 9223372036854775808.0 ||
                    whole > 4294967295.0)
                  return vova::err(std::string("`columns` needs a whole number in range."));
                columns = static_cast<int64_t>(whole);
              }
              VOVA_TRY(x, finite(layout, "x"));
              VOVA_TRY(y, finite(layout, "y"));
              QPointF middle;
              if (x && y) {
                middle = {*x, *y};
              } else {
                VOVA_TRY(size, planLayout(ids, style, columns, gap, model));
                std::set<Uuid> ignore(kept->begin(), kept->end());
                middle = freeSpace(thingsOnScreen(model), ignore, model.viewState().visible, size.width(),
                                   size.height());
              }
              sheets::RGBA colour = sheets::Pin::colors()[4];
              if (auto text = layout.string("color")) {
                VOVA_TRY(read, parseColor(*text));
                colour = read;
              }
              VOVA_TRY_VOID(applyLayout(ids, style, columns, middle, gap, colour, model));
              laidOut.insert(ids.begin(), ids.end());
            }
            // Each thing not laid out goes to its place; those still waiting at the middle are no
            // obstacles.
            std::set<Uuid> ignore;
            for (const auto& id : *kept)
              if (!laidOut.count(id)) ignore.insert(id);
            run->placing = std::make_unique<PlacingThings>(model);
            for (size_t i = 0; i < kept->size(); ++i) {
              const Uuid& id = (*kept)[i];
              if (laidOut.count(id)) continue;
              ignore.erase(id);
              if (auto placed = placeBeside(id, Args{things[i]}, ignore, *run); !placed) {
                run->placing.reset();
                return vova::err(placed.error());
              }
            }
            run->placing.reset();
            stickDown(model, *kept);
            for (const auto& thread : objectsOf(args.values.find("threads")))
              VOVA_TRY_VOID(addThread(Args{thread}, *run));
            // Groups: lists of texts; anything else means none at all.
            std::vector<std::vector<std::string>> groups;
            if (const auto* list = args.values.find("groups"); list && list->is_array()) {
              for (const auto& item : list->items()) {
                std::vector<std::string> names;
                bool texts = item.is_array();
                for (size_t j = 0; texts && j < item.items().size(); ++j) {
                  texts = item.items()[j].is_string();
                  if (texts) names.push_back(*item.items()[j].if_string());
                }
                if (!texts) {
                  groups.clear();
                  break;
                }
                groups.push_back(std::move(names));
              }
            }
            for (const auto& names : groups) {
              std::vector<Item> members;
              for (const auto& name : names) {
                VOVA_TRY(item, thing(name, *run));
                members.push_back(item);
              }
              model.groupThings(members);
            }
            return {};
          }();
          if (!rest) return done(vova::err(rest.error()));
          done(*kept);
        });
      },
      0);
}

void Agent::build(const Args& args, Then<json::Value> done) {
  runEdit(
      args.string("sheet"),
      [this, args](const std::shared_ptr<Run>& run, Then<Placed> finish) {
        buildThings(args, run, [run, args, finish](Answer<std::vector<Uuid>> built) {
          if (!built) return finish(vova::err(built.error()));
          json::Object extra;
          if (args.boolean("fit").value_or(true)) extra = fitAfterChanges(run->model());
          finish(Placed{*built, std::move(extra)});
        });
      },
      std::move(done));
}

}  // namespace agent
