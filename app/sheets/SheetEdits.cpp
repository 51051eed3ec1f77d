#include "app/sheets/SheetEdits.h"

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "app/platform/Desktop.h"
#include "service/sheet_document.h"

namespace sheets {
namespace {

Q_LOGGING_CATEGORY(lcEdits, "vovadavare.edits")

constexpr double kCoalesce = 0.15;

// `base`, the sheet the document held before the edit, with the edit's changes put in: what the
// document now holds. None when `base` has things the document knows under other ids (a stroke
// without a key, an id twice) or the answer names something neither has.
std::optional<Sheet> withChanges(Sheet base, Sheet changes, const service::Edited& edited) {
  struct Place {
    Sheet* from;
    bool stroke;
    size_t index;
  };
  std::unordered_map<Uuid, Place> places;
  places.reserve(base.strokes.size() + base.images.size() + changes.strokes.size() + changes.images.size());
  for (size_t i = 0; i < base.strokes.size(); ++i)
    if (!base.strokes[i].key || !places.emplace(*base.strokes[i].key, Place{&base, true, i}).second)
      return std::nullopt;
  for (size_t i = 0; i < base.images.size(); ++i)
    if (!places.emplace(base.images[i].id, Place{&base, false, i}).second) return std::nullopt;
  // What the edit made or changed takes the place of what was there.
  for (size_t i = 0; i < changes.strokes.size(); ++i)
    if (changes.strokes[i].key) places.insert_or_assign(*changes.strokes[i].key, Place{&changes, true, i});
  for (size_t i = 0; i < changes.images.size(); ++i)
    places.insert_or_assign(changes.images[i].id, Place{&changes, false, i});

  Sheet out;
  out.id = changes.id;
  out.name = std::move(changes.name);
  out.created = changes.created;
  out.modified = changes.modified;
  out.canvasSize = changes.canvasSize;
  out.groupParents = std::move(changes.groupParents);
  out.pins = std::move(changes.pins);
  out.threads = std::move(changes.threads);
  out.strokes.reserve(base.strokes.size() + changes.strokes.size());
  out.images.reserve(base.images.size() + changes.images.size());
  for (size_t z = 0; z < edited.order.size(); ++z) {
    auto found = places.find(edited.order[z]);
    if (found == places.end()) return std::nullopt;
    auto [from, stroke, index] = found->second;
    places.erase(found);  // each thing once
    if (stroke) {
      out.strokes.push_back(std::move(from->strokes[index]));
      out.strokes.back().z = static_cast<double>(z);
    } else {
      out.images.push_back(std::move(from->images[index]));
      out.images.back().z = static_cast<double>(z);
    }
  }
  return out;
}

// The place a depth gives in the document's drawing order, as it reads a sheet: none is above
// every number.
int64_t depthKey(const std::optional<double>& z) {
  const double at = z.value_or(std::numeric_limits<double>::infinity());
  int64_t bits;
  std::memcpy(&bits, &at, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

bool sameImage(const SheetImage& a, const SheetImage& b) {
  return a.id == b.id && a.frame == b.frame && a.group == b.group && a.file == b.file && a.link == b.link &&
         a.title == b.title && a.card == b.card && a.z == b.z && a.words == b.words;
}

// The sheet but for its strokes and pictures.
Sheet headOf(const Sheet& sheet) {
  Sheet head;
  head.id = sheet.id;
  head.name = sheet.name;
  head.created = sheet.created;
  head.modified = sheet.modified;
  head.canvasSize = sheet.canvasSize;
  head.groupParents = sheet.groupParents;
  head.pins = sheet.pins;
  head.threads = sheet.threads;
  return head;
}

// What the document was last handed, so the next hand-over can be only what changed since: a
// line drawn on a full sheet then costs what it does on an empty one.
class Handed {
 public:
  // The changes since the last hand-over: the sheet's head with only the pictures that changed or
  // came after all the others, and only the strokes that changed or came, as sheet JSON, and
  // the keys of the strokes that went. None unless every stroke has a key of its own, the
  // pictures handed over are still the first ones, and what stayed kept its order and depth, with
  // what came above all of it: then the whole sheet is to be handed over. What it answers is taken
  // as handed.
  struct Part {
    std::string json;
    std::vector<Uuid> removed;
    // Where the pictures that changed or came stand among those given.
    std::vector<size_t> pictures;
    // The groups are as the document holds them: `json` leaves them out, and `whole` has them.
    bool groupsKept = false;
    std::optional<Sheet> whole;
    // Pictures that came were left for the next part.
    bool short_ = false;
  };
  // `head` is the sheet but for its strokes and pictures; with `unchanged`, those are known to be
  // as last handed over, and the first `same` strokes are but for those at `touched` (ascending).
  // Of the pictures that came, the first `mostCame` go.
  std::optional<Part> part(Sheet head, const std::vector<Stroke>& strokes,
                           const std::vector<SheetImage>& images, bool unchanged = false, size_t same = 0,
                           const std::vector<size_t>& touched = {},
                           size_t mostCame = std::numeric_limits<size_t>::max());
  // The count of the canvas's changes its strokes and pictures were last handed over at.
  std::optional<uint64_t> things;
  // With `keep`, a hand-over that read the whole sheet leaves it in `kept`, so an edit that follows
  // need not read it again.
  bool keep = false;
  std::optional<Sheet> kept;
  // The whole sheet was handed over.
  void learn(const Sheet& sheet);
  // An edit was written into what was handed over: `changes` are the things it changed, `order`
  // every thing's id in drawing order. Only an edit that changed things in place is taken, and
  // `changedAt` gets the places of the strokes it changed; false otherwise (then the whole sheet
  // is to be handed over next).
  bool took(const Sheet& changes, const std::vector<Uuid>& order, std::vector<size_t>& changedAt);
  bool primed() const { return primed_; }
  // Every picture handed over is among the seen ones: only those a part names need be looked at.
  bool seen = false;
  // The last hand-over did not reach the document.
  void forget() {
    primed_ = false;
    seen = false;
    imageIds_.clear();
    groups_.reset();
    things.reset();
    strokes_.clear();
    order_.clear();
    depths_.clear();
    tops_.clear();
    images_.clear();
  }

 private:
  bool primed_ = false;
  std::unordered_map<Uuid, Stroke> strokes_;
  std::vector<Uuid> order_;  // the strokes' keys, in order
  // Their depths, in the same order: an edit's order is checked without a lookup of every stroke.
  std::vector<std::optional<double>> depths_;
  // The highest of the first i + 1 depths at i: strokes left as handed are passed over at once.
  std::vector<int64_t> tops_;
  void topsFrom(size_t from);
  std::vector<SheetImage> images_;
  std::unordered_set<Uuid> imageIds_;
  // The groups the document holds, as last handed over or answered: while the sheet's are the
  // same, a part leaves them out, so a sheet of many groups does not write and read them all for
  // every line.
  std::optional<std::vector<std::pair<Uuid, Uuid>>> groups_;
  // `changes` as sheet JSON into `part`, its groups left out when the document holds them.
  bool encode(Sheet& changes, Part& part);
};

bool Handed::encode(Sheet& changes, Part& part) {
  part.groupsKept = groups_ && *groups_ == changes.groupParents;
  std::vector<std::pair<Uuid, Uuid>> groups;
  if (part.groupsKept) groups = std::exchange(changes.groupParents, {});
  SheetEncoder encoder;  // its text lives as long as it does
  auto json = encoder.encode(changes);
  if (part.groupsKept) changes.groupParents = std::move(groups);
  if (!json) return false;
  part.json = *json;
  return true;
}

void Handed::topsFrom(size_t from) {
  tops_.resize(std::min(from, tops_.size()));
  int64_t top = tops_.empty() ? std::numeric_limits<int64_t>::min() : tops_.back();
  for (size_t i = tops_.size(); i < depths_.size(); ++i) {
    top = std::max(top, depthKey(depths_[i]));
    tops_.push_back(top);
  }
}

void Handed::learn(const Sheet& sheet) {
  forget();
  strokes_.reserve(sheet.strokes.size());
  for (const Stroke& stroke : sheet.strokes)
    if (!stroke.key || !strokes_.emplace(*stroke.key, stroke).second) return forget();
  order_.reserve(sheet.strokes.size());
  depths_.reserve(sheet.strokes.size());
  for (const Stroke& stroke : sheet.strokes) {
    order_.push_back(*stroke.key);
    depths_.push_back(stroke.z);
  }
  topsFrom(0);
  images_ = sheet.images;
  imageIds_.reserve(images_.size());
  for (const SheetImage& image : images_) imageIds_.insert(image.id);
  groups_ = sheet.groupParents;
  primed_ = true;
}

bool Handed::took(const Sheet& changes, const std::vector<Uuid>& order, std::vector<size_t>& changedAt) {
  if (!primed_ || order.size() != order_.size() + images_.size()) return false;
  // The same things in the same order: the depths kept here still give the document's order
  // (ties could be settled either way, so they are not taken). Lines drawn without a depth are
  // the exception: they stand in the order they were drawn, as the hand-overs keep them.
  size_t stroke = 0, image = 0;
  int64_t last = std::numeric_limits<int64_t>::min();
  bool lastDepthlessLine = false;
  for (const Uuid& id : order) {
    std::optional<double> z;
    bool line = false;
    if (stroke < order_.size() && order_[stroke] == id) {
      z = depths_[stroke++];
      line = true;
    } else if (image < images_.size() && images_[image].id == id) {
      z = images_[image++].z;
    } else {
      return false;
    }
    const bool depthlessLine = line && !z;
    if (depthKey(z) < last || (depthKey(z) == last && !(depthlessLine && lastDepthlessLine))) return false;
    last = depthKey(z);
    lastDepthlessLine = depthlessLine;
  }
  for (const Stroke& changed : changes.strokes)
    if (!changed.key || !strokes_.count(*changed.key)) return false;
  for (const SheetImage& changed : changes.images)
    if (std::none_of(images_.begin(), images_.end(), [&](const SheetImage& i) { return i.id == changed.id; }))
      return false;
  // Where the edit put its things is not their depth here: the canvas keeps its own.
  for (const Stroke& changed : changes.strokes) {
    Stroke& kept = strokes_.at(*changed.key);
    auto z = kept.z;
    kept = changed;
    kept.z = z;
    changedAt.push_back(size_t(std::find(order_.begin(), order_.end(), *changed.key) - order_.begin()));
  }
  // The pictures the edit answered were never seen here.
  if (!changes.images.empty()) seen = false;
  for (const SheetImage& changed : changes.images)
    for (SheetImage& kept : images_)
      if (kept.id == changed.id) {
        auto z = kept.z;
        kept = changed;
        kept.z = z;
      }
  std::sort(changedAt.begin(), changedAt.end());
  // The answer holds all the groups the document now has.
  groups_ = changes.groupParents;
  return true;
}

std::optional<Handed::Part> Handed::part(Sheet head, const std::vector<Stroke>& strokes,
                                         const std::vector<SheetImage>& images, bool unchanged, size_t same,
                                         const std::vector<size_t>& touched, size_t mostCame) {
  if (!primed_ || images.size() < images_.size()) return std::nullopt;
  Sheet changes = std::move(head);
  Part part;
  if (unchanged && images.size() == images_.size()) {
    // The head always goes: an edit may have changed the pins or groups the document holds.
    if (!encode(changes, part)) return std::nullopt;
    if (part.groupsKept)
      part.whole = std::move(changes);
    else
      groups_ = changes.groupParents;
    return part;
  }
  int64_t top = std::numeric_limits<int64_t>::min();  // the highest depth of what stays
  for (size_t i = 0; i < images_.size(); ++i) {
    const SheetImage& now = images[i];
    if (now.id != images_[i].id || now.z != images_[i].z) return std::nullopt;
    top = std::max(top, depthKey(now.z));
    if (!sameImage(now, images_[i])) {
      changes.images.push_back(now);
      part.pictures.push_back(i);
    }
  }
  std::vector<const Stroke*> came;
  // Strokes drawn without a depth are given one above all others once the canvas orders its
  // things; as long as they keep their order so, nothing in the document changes.
  std::vector<std::pair<Stroke*, double>> deepened;
  std::unordered_set<Uuid> met;
  size_t next = 0;  // in order_
  auto touchedAt = touched.begin();
  // The kept strokes up to the next touched one stand as handed over: their highest depth is
  // known, and taking with it the depths the touched ones had only makes `top` higher, never
  // letting through what going over each would refuse.
  const bool leap = same <= strokes.size() && same <= order_.size() && tops_.size() == order_.size();
  for (size_t at = 0; at < strokes.size(); ++at) {
    if (leap && at < same && next == at) {
      while (touchedAt != touched.end() && *touchedAt < at) ++touchedAt;
      const size_t until = touchedAt == touched.end() ? same : std::min(same, *touchedAt);
      if (until > at) {
        top = std::max(top, tops_[until - 1]);
        next = until;
        at = until - 1;
        continue;
      }
    }
    const Stroke& stroke = strokes[at];
    if (!stroke.key) return std::nullopt;
    // As handed over: only its depth counts, and its key, which must still be in its place.
    if (at < same && next == at && next < order_.size() && order_[next] == *stroke.key) {
      while (touchedAt != touched.end() && *touchedAt < at) ++touchedAt;
      if (touchedAt == touched.end() || *touchedAt != at) {
        top = std::max(top, depthKey(stroke.z));
        ++next;
        continue;
      }
    }
    auto known = strokes_.find(*stroke.key);
    if (known == strokes_.end()) {
      came.push_back(&stroke);
      continue;
    }
    // What stayed comes before all that came, in its old order.
    if (!came.empty()) return std::nullopt;
    while (next < order_.size() && order_[next] != *stroke.key) part.removed.push_back(order_[next++]);
    if (next == order_.size()) return std::nullopt;  // met before: moved, or there twice
    ++next;
    if (known->second.z == stroke.z) {
      top = std::max(top, depthKey(stroke.z));
    } else if (!known->second.z && stroke.z) {
      deepened.emplace_back(&known->second, *stroke.z);
    } else {
      return std::nullopt;
    }
    if (!sameButDepth(known->second, stroke)) changes.strokes.push_back(stroke);
  }
  while (next < order_.size()) part.removed.push_back(order_[next++]);
  // Above everything that kept its depth (a tie would be settled by places that may differ), and
  // in their order.
  int64_t last = std::numeric_limits<int64_t>::min();
  for (const auto& [stroke, z] : deepened) {
    if (depthKey(z) <= top || depthKey(z) < last) return std::nullopt;
    last = depthKey(z);
  }
  top = std::max(top, last);
  for (const Stroke* stroke : came) {
    if (depthKey(stroke->z) < top || !met.insert(*stroke->key).second) return std::nullopt;
    changes.strokes.push_back(*stroke);
  }
  // Pictures that came (a paste's share) stand above everything else, each with a depth of its
  // own, so the document's order, which puts them last, is the canvas's.
  const size_t changedPictures = changes.images.size();
  for (const Stroke* stroke : came) top = std::max(top, depthKey(stroke->z));
  const size_t cameUntil =
      images.size() - images_.size() > mostCame ? images_.size() + mostCame : images.size();
  part.short_ = cameUntil < images.size();
  for (size_t i = images_.size(); i < cameUntil; ++i) {
    const SheetImage& image = images[i];
    if (!image.z || depthKey(image.z) <= top || imageIds_.count(image.id) || strokes_.count(image.id) ||
        !met.insert(image.id).second)
      return std::nullopt;
    top = depthKey(image.z);
    changes.images.push_back(image);
    part.pictures.push_back(i);
  }

  // The head always goes: an edit may have changed the pins or groups the document holds.
  if (!encode(changes, part)) return std::nullopt;
  // Taken as handed from here on.
  for (const auto& [stroke, z] : deepened) stroke->z = z;
  for (const Uuid& key : part.removed) strokes_.erase(key);
  for (const Stroke& stroke : changes.strokes) strokes_.insert_or_assign(*stroke.key, stroke);
  if (!part.removed.empty() || !deepened.empty()) {
    // What is kept of each stroke now has its depth on the canvas.
    order_.clear();
    depths_.clear();
    for (const Stroke& stroke : strokes) {
      order_.push_back(*stroke.key);
      depths_.push_back(stroke.z);
    }
    topsFrom(0);
  } else {
    // What stayed kept its order and depth: what came follows it.
    for (const Stroke* stroke : came) {
      order_.push_back(*stroke->key);
      depths_.push_back(stroke->z);
    }
    topsFrom(tops_.size());
  }
  for (size_t k = 0; k < changedPictures; ++k) images_[part.pictures[k]] = changes.images[k];
  for (size_t k = changedPictures; k < changes.images.size(); ++k) {
    images_.push_back(changes.images[k]);
    imageIds_.insert(changes.images[k].id);
  }
  if (part.groupsKept)
    part.whole = std::move(changes);
  else
    groups_ = changes.groupParents;
  return part;
}

// Each SheetEdits' record of what it handed over.
std::unordered_map<const SheetEdits*, Handed>& handedBy() {
  static std::unordered_map<const SheetEdits*, Handed> all;
  return all;
}

void warnUnwritten(const std::string& sheet, const std::string& why) {
  qCWarning(lcEdits).noquote() << "Vovadavare: couldn't write a change to sheet " +
                                      QString::fromStdString(sheet) + ": " + QString::fromStdString(why);
}

}  // namespace

SheetEdits::SheetEdits(platform::Clock& clock) : clock_(clock) {}

SheetEdits::~SheetEdits() {
  if (timer_) clock_.cancel(*timer_);
  handedBy().erase(this);
}

void SheetEdits::setDocument(std::shared_ptr<service::SheetDocument> document) {
  if (document == document_) return;
  // The sheet being left is not shown again, only its lost edit logged.
  settle(false);
  document_ = std::move(document);
  next = Step::Background;
  seenPictures.clear();
  waiting_ = false;
  short_ = false;
  handedBy()[this].forget();
}

void SheetEdits::documentHolds(const Sheet& sheet) {
  Handed& handed = handedBy()[this];
  if (!document_ || handed.primed()) return;
  auto held = document_->held_as_made();
  if (!held || !*held) return;
  // Whatever the canvas did since is compared with the sheet, stroke by stroke.
  handed.learn(sheet);
  if (!handed.primed() || !lend) return;
  // Mostly it did nothing but show it: then the next hand-over, a note added say, need not go over
  // every stroke again to find that out.
  const Lent lent = lend();
  if (!lent.strokes || !lent.images || lent.strokes->size() != sheet.strokes.size() ||
      lent.images->size() != sheet.images.size())
    return;
  for (size_t i = 0; i < sheet.strokes.size(); ++i) {
    const Stroke& shown = (*lent.strokes)[i];
    if (shown.z != sheet.strokes[i].z || !sameButDepth(shown, sheet.strokes[i])) return;
  }
  for (size_t i = 0; i < sheet.images.size(); ++i)
    if (!sameImage((*lent.images)[i], sheet.images[i])) return;
  handed.things = things_;
  same_ = sheet.strokes.size();
  touched_.clear();
}

std::optional<Sheet> SheetEdits::current() {
  if (sheet) return sheet();
  if (!contents) return std::nullopt;
  if (!alone_) alone_ = Sheet::make();
  Sheet s = *alone_;
  Contents c = contents();
  s.strokes = std::move(c.strokes);
  s.images = std::move(c.images);
  s.groupParents = std::move(c.groupParents);
  s.pins = std::move(c.pins);
  s.threads = std::move(c.threads);
  return s;
}

void SheetEdits::thingsChanged(size_t kept, const std::vector<size_t>& changedAt) {
  ++things_;
  same_ = std::min(same_, kept);
  if (same_ == 0) touched_.clear();
  for (size_t at : changedAt)
    if (at < same_) touched_.push_back(at);
}

void SheetEdits::commit(const std::optional<Contents>& given) { (void)handOver(given); }

bool SheetEdits::settle(bool restore) {
  if (!unsettled_ || !document_) return false;
  unsettled_ = false;
  auto written = document_->written();
  if (written) return false;
  auto id = document_->sheet_id();
  warnUnwritten(id ? *id : std::string(), written.error().message);
  if (restore && onUnwritten)
    if (auto stored = readSheet(*document_)) onUnwritten(std::move(*stored));
  return true;
}

bool SheetEdits::handOver(const std::optional<Contents>& given, size_t mostCame) {
  // Out of memory, the change is told unwritten, as a save that fails is, and the next commit
  // tries again; thrown on, it would end the app with the sheet unsaved.
  try {
    return handOverAll(given, mostCame);
  } catch (const std::bad_alloc&) {
    SheetEncoder::openSheet().forget();
    handedBy()[this].forget();
    short_ = false;
    std::string id;
    if (document_)
      if (auto known = document_->sheet_id()) id = *known;
    warnUnwritten(id, "there wasn't memory enough to write it");
    return false;
  }
}

bool SheetEdits::handOverAll(const std::optional<Contents>& given, size_t mostCame) {
  // Contents taken before a lost edit was restored may still hold it.
  const Contents* with = settle(true) || !given ? nullptr : &*given;
  if (!given) waiting_ = false;
  Handed& handed = handedBy()[this];
  // The canvas's strokes were handed over as they are.
  auto handedCanvas = [this](size_t strokes) {
    same_ = strokes;
    touched_.clear();
  };
  // A part whose groups were left out goes again with them when the document's changed otherwise.
  auto handPart = [&](const Handed::Part& part) {
    auto taken = document_->apply_part(part.json, part.removed, next, part.groupsKept);
    if (taken && !*taken && part.whole) {
      SheetEncoder encoder;
      if (auto json = encoder.encode(*part.whole)) taken = document_->apply_part(*json, part.removed, next);
    }
    if (taken && *taken) return true;
    // What it took as handed is not in the document.
    handed.forget();
    return false;
  };
  auto seeOne = [this](const SheetImage& image) {
    seenPictures.insert(image.id);
    if (image.card)
      for (const auto& id : {image.card->picture, image.card->icon, image.card->shot})
        if (id) seenPictures.insert(*id);
  };
  auto see = [&](const std::vector<SheetImage>& images) {
    for (const auto& image : images) seeOne(image);
  };
  if (document_ && !with && lend && head) {
    // The canvas's own arrays, read in place: only what changed is copied.
    Lent lent = lend();
    std::sort(touched_.begin(), touched_.end());
    const size_t same = handed.things ? same_ : 0;
    if (auto part = handed.part(head(), *lent.strokes, *lent.images, handed.things == things_ && !short_,
                                same, touched_, mostCame)) {
      if (handPart(*part)) {
        // The rest were seen as they were handed over before.
        if (handed.seen)
          for (size_t at : part->pictures) seeOne((*lent.images)[at]);
        else
          see(*lent.images);
        handed.seen = true;
        if (next == Step::New) next = Step::Continue;
        handed.things = things_;
        handedCanvas(lent.strokes->size());
        short_ = part->short_;
        return !short_;
      }
    }
  }
  short_ = false;
  auto s = current();
  if (!s) return false;
  if (with) {
    s->strokes = with->strokes;
    s->images = with->images;
    s->groupParents = with->groupParents;
    s->pins = with->pins;
    s->threads = with->threads;
  }
  see(s->images);
  // Only the canvas's own arrays match its count of changes.
  const bool own = !with;
  if (document_) {
    // Mostly a line came or a few things changed: only those are written, unless the document
    // changed otherwise meanwhile.
    if (auto part = handed.part(headOf(*s), s->strokes, s->images)) {
      if (handPart(*part)) {
        handed.seen = true;
        if (next == Step::New) next = Step::Continue;
        handed.things = own ? std::optional(things_) : std::nullopt;
        if (own) handedCanvas(s->strokes.size());
        if (handed.keep) handed.kept = std::move(*s);
        return true;
      }
    }
  }
  auto json = SheetEncoder::openSheet().encode(*s);
  if (document_) {
    std::string why;
    if (!json) {
      why = json.error();
    } else if (auto applied = document_->apply(*json, next); !applied) {
      why = applied.error().message;
    }
    if (next == Step::New) next = Step::Continue;
    if (why.empty()) {
      handed.learn(*s);
      handed.seen = true;
      handed.things = own ? std::optional(things_) : std::nullopt;
      if (own) handedCanvas(s->strokes.size());
      if (handed.keep) handed.kept = std::move(*s);
      return true;
    }
    handed.forget();
    warnUnwritten(s->id.to_string(), why);
    return false;
  }
  Step keptNext = next;
  std::set<Uuid> keptSeen = seenPictures;
  std::shared_ptr<service::SheetDocument> made;
  if (json)
    if (auto doc = service::SheetDocument::from_json(*json)) made = *doc;
  setDocument(made);
  next = keptNext;
  seenPictures = std::move(keptSeen);
  if (!made) return false;
  Handed& fresh = handedBy()[this];
  fresh.learn(*s);
  fresh.seen = true;
  fresh.things = own ? std::optional(things_) : std::nullopt;
  if (own) handedCanvas(s->strokes.size());
  if (fresh.keep) fresh.kept = std::move(*s);
  return true;
}

void SheetEdits::scheduleCommit() {
  if (waiting_) return;
  waiting_ = true;
  if (timer_) clock_.cancel(*timer_);
  timer_ = clock_.after(kCoalesce, [this] { commitSome(); });
}

void SheetEdits::commitSome() {
  timer_.reset();
  if (!waiting_) return;
  (void)handOver(std::nullopt, kMostPicturesAtOnce);
  if (!short_) return;
  // The rest goes after the events that came meanwhile.
  waiting_ = true;
  timer_ = clock_.after(0, [this] { commitSome(); });
}

void SheetEdits::newStep() {
  commit();
  if (runs_ == 0) next = Step::New;
}

int64_t SheetEdits::beginRun() {
  commit();
  if (runs_ == 0) next = Step::New;
  ++runs_;
  if (!document_) return 0;
  auto mark = document_->mark();
  return mark ? static_cast<int64_t>(*mark) : 0;
}

void SheetEdits::endRun() {
  commit();
  runs_ = std::max(runs_ - 1, 0);
}

std::optional<SheetEdits::Applied> SheetEdits::apply(
    const core::edit::Edit& edit, bool joining, bool background,
    const std::function<const core::convert::CoreClip*()>& clip) {
  return applied(edit, joining, background, clip, true);
}

std::optional<SheetEdits::Applied> SheetEdits::applyInPlace(const core::edit::Edit& edit, bool joining,
                                                            bool background) {
  return applied(edit, joining, background, {}, false);
}

std::optional<SheetEdits::Applied> SheetEdits::applied(
    const core::edit::Edit& edit, bool joining, bool background,
    const std::function<const core::convert::CoreClip*()>& clip, bool answerWhole) {
  // The sheet as handed over, which the edit's answer is put into; an answer taken in place needs
  // none while the document answers in step with it.
  Handed& handed = handedBy()[this];
  handed.keep = answerWhole;
  handed.kept.reset();
  const bool given = handOver(std::nullopt);
  handed.keep = false;
  std::optional<Sheet> base = std::exchange(handed.kept, std::nullopt);
  if (given && answerWhole && !base) base = current();
  if (!given) base.reset();
  Step step;
  std::optional<Step> after;  // none: `next` unchanged
  if (background) {
    step = Step::Background;
  } else if (joining || runs_ > 0) {
    step = next;
    after = Step::Continue;
  } else {
    step = Step::New;
    after = Step::Background;
  }
  if (!document_) return std::nullopt;
  const core::convert::CoreClip* read = clip ? clip() : nullptr;
  // The answer is read into the canvas's sheet while the engine writes a big edit.
  std::optional<Sheet> s;
  bool inStep = false;
  auto take = [&](const service::Edited& edited) {
    auto changes = Sheet::fromRecord(edited.changes);
    if (!changes) return;
    std::vector<size_t> changedAt;
    inStep = !edited.writing && handed.took(*changes, edited.order, changedAt);
    // The canvas has yet to take the answer, if it does: till then those strokes differ.
    if (inStep) thingsChanged(same_, changedAt);
    if (base)
      s = withChanges(std::move(*base), std::move(*changes), edited);
    else if (inStep && !answerWhole)
      s = std::move(*changes);
  };
  auto answer =
      document_->edit(edit, step, read, given ? take : std::function<void(const service::Edited&)>());
  if (!answer || !*answer) return std::nullopt;
  if (!inStep || !s) handed.forget();
  if (!s) {
    // The document holds what the canvas does not know by id: it answers its sheet whole.
    auto json = document_->sheet_json();
    if (!json) return std::nullopt;
    auto whole = Sheet::fromJson(*json);
    if (!whole) return std::nullopt;
    s = std::move(*whole);
  }
  if (after) next = *after;
  if ((*answer)->writing) {
    // Its failure, should it come, reaches the canvas by the next commit at the latest.
    unsettled_ = true;
    scheduleCommit();
  }
  Applied applied{std::move(*s), std::nullopt, {}};
  if ((*answer)->group)
    if (auto g = Uuid::parse(*(*answer)->group)) applied.group = *g;
  for (const auto& text : (*answer)->added)
    if (auto id = Uuid::parse(text)) applied.added.push_back(*id);
  return applied;
}

std::optional<Sheet> SheetEdits::stepped(bool redo) {
  if (!document_) return std::nullopt;
  auto did = redo ? document_->redo() : document_->undo();
  if (!did || !*did) return std::nullopt;
  next = Step::Background;
  auto s = readSheet(*document_);
  if (!s) return std::nullopt;
  return std::move(*s);
}

std::optional<Sheet> SheetEdits::undo() {
  commit();
  return stepped(false);
}

std::optional<Sheet> SheetEdits::redo() {
  commit();
  return stepped(true);
}

std::optional<Sheet> SheetEdits::rollBack(int64_t mark) {
  commit();
  if (!document_) return std::nullopt;
  auto now = document_->mark();
  if (!now || mark >= static_cast<int64_t>(*now)) return std::nullopt;
  return stepped(false);
}

vova::Result<Sheet, std::string> readSheet(service::SheetDocument& document) {
  auto json = document.sheet();
  if (!json) return vova::err(json.error().message);
  auto s = Sheet::fromJson(*json);
  if (!s) return vova::err(std::string("unreadable"));
  return std::move(*s);
}

}  // namespace sheets
