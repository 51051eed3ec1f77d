// A whole sheet as kept in its folder's sheet.json, and the head of one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "core/error.h"
#include "core/json/error.h"
#include "core/json/writer.h"
#include "core/records/image.h"
#include "core/records/pin.h"
#include "core/records/stroke.h"
#include "core/types.h"
#include "core/uuid.h"

namespace core {

struct SheetV1 {
  Uuid id;
  std::optional<std::string> name;
  std::string created;   // RFC 3339 text, kept verbatim
  std::string modified;  // RFC 3339 text, kept verbatim
  Extent canvas_size;
  std::vector<StrokeV1> strokes;
  std::vector<ImageV1> images;
  std::vector<Uuid> group_parents;  // group, parent, group, parent, ...; never paired here
  std::vector<PinV1> pins;
  std::vector<ThreadV1> threads;
  bool operator==(const SheetV1&) const = default;

  // Reads the complete text; a failure is DocError::Sheet carrying the reader's placed message.
  static vova::Result<SheetV1, DocError> from_json(std::string_view text);
  // The text as written to sheet.json: pretty, every object's keys sorted.
  std::string to_json() const;
  // The same text, or DocError::Sheet when it would hold a null where the reader wants a number
  // (a point or size that is not finite): such a file would never read again.
  vova::Result<std::string, DocError> to_readable_json() const;
  // The same text handed over in consecutive pieces, without holding it whole.
  void write_json(const std::function<void(std::string_view)>& piece) const;
};

// Writes the sheet.json text of one sheet again and again, as its saves do: the bytes of
// to_readable_json, with the text of every stroke that is as it was at the last write (bit for
// bit, so 0 and -0 differ) kept from then, so a save costs what changed, not the sheet's size.
class SheetTextCache {
 public:
  // Writes the text into `out`, whose room is kept from earlier texts; fails as to_readable_json.
  // `same`, when given, tells per stroke of `sheet` whether it is bit for bit the stroke at its
  // place in the sheet of the last write: such a stroke's kept text is taken without comparing it.
  vova::Result<void, DocError> write(const SheetV1& sheet, std::string& out,
                                     const std::vector<bool>* same = nullptr);
  // The same text left in pieces rather than copied whole: the kept texts of strokes between
  // pieces of the sheet's own text. They stay until the next write or compose; none after a failure.
  vova::Result<void, DocError> compose(const SheetV1& sheet, const std::vector<bool>* same = nullptr);
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  // The layout the texts are written in (pretty, to_readable_json's, unless told otherwise). Told
  // another, the next write writes every stroke anew, and the pieces are gone.
  void set_layout(json::Layout layout);
  json::Layout layout() const { return layout_; }

  // The text of a stroke: kept when it has a key and is as it was, else written and kept.
  struct Piece {
    std::string_view text;
    size_t non_finite = 0;
    bool lasting = false;  // kept until the next write, not only until the next stroke
  };
  Piece stroke(const StrokeV1& stroke, size_t depth);

 private:
  // Enough of a stroke to tell it again, to the bit, held where the stroke itself would be.
  struct Digest {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Digest&) const = default;
  };
  static Digest digest(const StrokeV1& stroke);
  struct Kept {
    Digest stroke;
    size_t depth = 0;
    std::string text;
    size_t non_finite = 0;
    uint64_t generation = 0;  // the write that last met it
    uint64_t written = 0;     // renewed whenever `text` is written again
  };
  // The kept text a place of the last write's strokes took, while it is still that text (two
  // strokes with one key share an entry).
  struct Placed {
    Kept* kept = nullptr;
    uint64_t written = 0;
  };
  std::unordered_map<Uuid, Kept> strokes_;  // by the stroke's key
  std::string loose_;                       // the text of a stroke without a key, for the moment
  std::vector<Placed> placed_;              // per stroke of the last whole write
  std::vector<Placed> previous_;            // the same, while a write is under way
  std::vector<Placed> placing_;             // the same for the write under way
  const std::vector<bool>* same_ = nullptr;
  std::string own_;                       // the last compose's text but for the kept strokes
  std::vector<std::string_view> pieces_;  // the last compose's text in order
  vova::Result<void, DocError> run(const SheetV1& sheet, std::string& out, const std::vector<bool>* same,
                                   std::vector<std::pair<size_t, std::string_view>>* cuts);
  uint64_t generation_ = 0;
  uint64_t writes_ = 0;
  size_t met_ = 0;  // strokes met by this write
  json::Layout layout_ = json::Layout::Pretty;
};

// The layout a sheet.json's text is in: pretty when a line break follows its opening brace, as
// the app writes it, else compact (as generators and other writers leave it).
json::Layout sheet_layout(std::string_view text);

// The head of a sheet, read without building the rest: the other keys are only checked for syntax.
struct Header {
  Uuid id;
  std::optional<std::string> name;
  std::string created;
  std::string modified;
  bool operator==(const Header&) const = default;

  static vova::Result<Header, json::Error> from_json(std::string_view text);
  // The head from the first bytes of a longer text, when they settle it: the keys came in byte
  // order, as the stored form writes them, and passed "name" with every field of the head read
  // that must be there. None otherwise: the whole text then decides.
  static std::optional<Header> from_head(std::string_view head);
};

// The head of a text fed a part at a time, as Header::from_json reads it, without holding the
// text: the top object's members are followed by their strings and how many brackets are open
// alone, and only those that may be the head's are kept. The rest is not checked further.
class HeadScan {
 public:
  void feed(std::string_view part);
  // The head, when the text held one object whose head reads; none otherwise.
  std::optional<Header> finish() const;
  // Whether the text already can't hold one; feeding it more changes nothing.
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State : uint8_t {
    Start,
    Key,
    InKey,
    Colon,
    Value,
    Scalar,
    InString,
    Nested,
    After,
    Done,
    Failed
  };
  State state_ = State::Start;
  bool first_ = true;              // no member read yet
  bool escaped_ = false;           // the byte before was a backslash in a string
  bool keeping_ = false;           // the member's value goes to kept_
  bool in_nested_string_ = false;  // inside a string within the value
  std::string key_;                // the member's key as written, while it may still be the head's
  bool long_key_ = false;          // longer than any escaped form of the head's keys
  size_t depth_ = 0;               // the brackets open inside a member's value
  std::string kept_;               // the head's members, as an object's text
  size_t value_at_ = 0;            // where the kept member's value starts in kept_
};

}  // namespace core
