// SheetEdits: the bridge between the canvas's plain arrays and the open sheet's live document.
// Canvas changes are handed over coalesced (at most one commit per 150 ms of drawing, and always
// before anything else touches the document), each hand-over tagged with the undo step it
// belongs to; a run of agent actions is one undo step that can be rolled back. Structural edits,
// undo and redo go through here too, and the ids of every picture shown are collected so the
// store keeps their files. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/sheets/Sheet.h"
#include "core/doc/step.h"
#include "core/edit/edits.h"

namespace platform {
class Clock;
}
namespace service {
class SheetDocument;
}

namespace sheets {

class SheetEdits {
 public:
  using Step = core::doc::Step;

  // The canvas's own arrays.
  struct Contents {
    std::vector<Stroke> strokes;
    std::vector<SheetImage> images;
    std::vector<std::pair<Uuid, Uuid>> groupParents;
    std::vector<Pin> pins;
    std::vector<PinThread> threads;
  };

  // What a structural edit answered.
  struct Applied {
    Sheet sheet;
    std::optional<Uuid> group;
    std::vector<Uuid> added;
  };

  explicit SheetEdits(platform::Clock& clock);
  ~SheetEdits();
  SheetEdits(const SheetEdits&) = delete;
  SheetEdits& operator=(const SheetEdits&) = delete;

  const std::shared_ptr<service::SheetDocument>& document() const { return document_; }
  // Another document resets `next` to background, empties `seenPictures` and drops a waiting
  // commit.
  void setDocument(std::shared_ptr<service::SheetDocument> document);
  // The document was made from `sheet` just now: unless something was handed over since it was
  // set, the next hand-over writes only what the canvas changed of it, not the whole sheet again.
  void documentHolds(const Sheet& sheet);

  // The open sheet whole, as the controller sees it.
  std::function<Sheet()> sheet;
  // The canvas's arrays, used on a blank sheet of our own when `sheet` is unset.
  std::function<Contents()> contents;
  // The canvas's strokes and pictures where they lie, and the open sheet but for them: with both
  // set, a commit copies and compares only what changed (the canvas calls `thingsChanged` on
  // every change to either array, so an unchanged canvas is not compared at all).
  struct Lent {
    const std::vector<Stroke>* strokes = nullptr;
    const std::vector<SheetImage>* images = nullptr;
  };
  std::function<Lent()> lend;
  std::function<Sheet()> head;
  // With `kept`, the first `kept` strokes stayed as they were but for those at `changedAt`: a
  // commit then compares only the others, so a line drawn on a full sheet is not compared with
  // every stroke (pictures are always compared, being few).
  void thingsChanged(size_t kept = 0, const std::vector<size_t>& changedAt = {});
  // The step the next whole-sheet commit carries.
  Step next = Step::Background;
  // Every picture id committed since the document was last set.
  std::set<Uuid> seenPictures;
  // Given the sheet the document holds when a big edit, answered before the document finished
  // writing it, could not be written after all: the edit is not in it. The failure is logged.
  std::function<void(Sheet)> onUnwritten;

  bool waiting() const { return waiting_; }
  // Moves with every change of the canvas's strokes or pictures it is told of.
  uint64_t thingsCount() const { return things_; }
  int runs() const { return runs_; }

  // Hands the current sheet (with `given` arrays in place of its own) to the document; with no
  // document yet, makes one from it without recording a step.
  void commit(const std::optional<Contents>& given = std::nullopt);
  // A commit 150 ms from now, unless one is already waiting or another commit comes first. Of
  // the pictures that came, a paste's thousands, it hands over at most `kMostPicturesAtOnce` at
  // a time, the rest each in a commit of its own right after the events waiting then; any other
  // commit hands over all there is.
  void scheduleCommit();
  static constexpr size_t kMostPicturesAtOnce = 1000;
  // Learns, as the next hand-over would, how a big edit's write that answered early ended: when
  // it failed, logs why and gives onUnwritten the stored sheet.
  void settleWrites() { (void)settle(true); }
  // Commits what came before; the next change starts its own undo step (outside agent runs).
  void newStep();
  // Opens an agent run, one undo step whatever it does; answers the mark to roll back to.
  int64_t beginRun();
  void endRun();
  // One structural edit, in the step `joining`, `background` and the open runs choose. A paste
  // takes what `clip` answers as its clip already read (null: the document reads it), asked once
  // the sheet is handed over, so a reading begun elsewhere goes on meanwhile. A big edit is
  // answered while the document still writes it: the next call here that hands over or steps
  // learns how that ended, and a commit is scheduled for it.
  std::optional<Applied> apply(const core::edit::Edit& edit, bool joining, bool background,
                               const std::function<const core::convert::CoreClip*()>& clip = {});
  // As apply, for an edit that changes things where they lie (a group, colours, papers) whose
  // answer is taken in place: unless the document has to answer the sheet whole, the answer holds
  // the sheet's head and only the strokes and pictures the edit changed, so a full sheet is not
  // copied for it.
  std::optional<Applied> applyInPlace(const core::edit::Edit& edit, bool joining, bool background);
  std::optional<Sheet> undo();
  std::optional<Sheet> redo();
  // Undoes the run begun at `mark`, when it recorded a step.
  std::optional<Sheet> rollBack(int64_t mark);

 private:
  std::optional<Sheet> current();
  // Waits for the write of a big edit that answered before it; when that failed, logs why and,
  // with `restore`, gives onUnwritten the sheet the document holds. Whether it failed.
  bool settle(bool restore);
  // Commits as `commit` does, of the pictures that came only the first `mostCame`; answers
  // whether the document now holds the canvas's sheet.
  bool handOver(const std::optional<Contents>& given, size_t mostCame = std::numeric_limits<size_t>::max());
  bool handOverAll(const std::optional<Contents>& given, size_t mostCame);
  // The scheduled commit, by slices.
  void commitSome();
  std::optional<Applied> applied(const core::edit::Edit& edit, bool joining, bool background,
                                 const std::function<const core::convert::CoreClip*()>& clip,
                                 bool answerWhole);
  // Undoes or redoes one step without committing first.
  std::optional<Sheet> stepped(bool redo);

  platform::Clock& clock_;
  std::shared_ptr<service::SheetDocument> document_;
  std::optional<Sheet> alone_;  // the blank base when only `contents` is known
  bool waiting_ = false;
  bool unsettled_ = false;  // an edit answered while the document still wrote it
  int runs_ = 0;
  uint64_t things_ = 0;  // moves with every change of the canvas's strokes or pictures
  // The first `same_` strokes lent are as last handed over but for those at `touched_`; known only
  // while the handed record holds the canvas's arrays.
  size_t same_ = 0;
  std::vector<size_t> touched_;
  std::optional<int> timer_;  // the scheduled commit, cancelled when this goes
  bool short_ = false;        // the last hand-over left pictures that came for the next
};

// The document's sheet decoded; the core's message, or "unreadable".
vova::Result<Sheet, std::string> readSheet(service::SheetDocument& document);

}  // namespace sheets
