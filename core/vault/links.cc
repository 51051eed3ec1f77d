/*
 * Finds the links in note and canvas text, works out which note each one names, and points links
 * at a moved note's new path. Targets pass through normalized, which lower-cases them and drops
 * ".md", and are then looked up in a list of vault paths that also carry no ".md". find_links
 * returns byte positions in ascending order, which both masked_text and rewrite_links depend on.
 * vault_files gathers such a list from disk, and retargeted compares two versions of a text to see
 * which links were changed.
 */
#include "core/vault/links.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/store/paths.h"
#include "core/text/patterns.h"
#include "core/text/unicode.h"
#include "core/web/chars.h"

namespace core::links {

namespace {

// Stands in for every link, so two texts that differ only inside their links become equal.
constexpr std::string_view kMask = "\x01";

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unicode lower case; ASCII needs no trip through ICU.
std::string lowered(std::string_view text) {
  if (!is_ascii(text)) return text::lower(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder of a note: the text before its last "/"; empty at the top.
std::string_view folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  // A path whose only slash is its first character counts as lying at the top too.
  return slash == std::string_view::npos || slash == 0 ? std::string_view() : path.substr(0, slash);
}

bool ends_with_md(std::string_view text) {
  // Looks at the last three bytes in any case; shorter text is compared whole and cannot match.
  return lowered(text.substr(text.size() < 3 ? 0 : text.size() - 3)) == ".md";
}

// The vault path of a "./" or "../" target read from the note at `from`; ".." above the top stays
// at the top.
std::string resolved(std::string_view target, std::string_view from) {
  // "../b/c" read from "x/y/note" is joined to "x/y/../b/c" and comes out as "x/b/c". Empty
  // segments are dropped, so the leading slash for a note at the top does no harm.
  std::string joined(folder_of(from));
  joined += '/';
  joined += target;
  // These are views into joined, which must stay unchanged until out is built.
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// "%" and two hexadecimal digits as that byte, but only when the result is UTF-8.
std::string decoded_target(std::string_view target) {
  std::string bytes = web::percent_bytes(target);
  // If the decoded bytes are not valid UTF-8, the target is used as written, percent signs and
  // all.
  if (store::lossy_text(bytes) != bytes) return std::string(target);
  return bytes;
}

// Counts UTF-8 bytes that do not continue a character, so a two-byte letter such as "é" counts
// once.
size_t scalar_count(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Whether ASCII `text` lower-cased is `lowered`.
bool ascii_folds_to(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowered[i]) return false;
  }
  return true;
}

// A vault's note list compared in lower case. The app asks for a rewrite of every note after a
// move, each time with thousands of notes, so ASCII paths (nearly all) are compared in place and
// only the others go through Unicode lower-casing, once each.
class Notes {
 public:
  // Only the cheap facts are gathered here; lower-casing of other paths waits until one is
  // compared.
  explicit Notes(const std::vector<std::string>& notes)
      : notes_(notes), ascii_(notes.size()), name_at_(notes.size()), lowered_(notes.size()) {
    for (size_t i = 0; i < notes.size(); ++i) {
      ascii_[i] = is_ascii(notes[i]);
      size_t slash = notes[i].rfind('/');
      name_at_[i] = slash == std::string::npos ? 0 : slash + 1;
    }
  }

  const std::vector<std::string>& paths() const { return notes_; }
  size_t size() const { return notes_.size(); }

  // The argument of this and the next two methods must already be lower-cased; only the stored
  // path is folded.
  bool path_is(size_t i, std::string_view lowered) {
    return ascii_[i] ? ascii_folds_to(notes_[i], lowered) : folded(i).path == lowered;
  }
  bool path_ends_with(size_t i, std::string_view lowered) {
    if (!ascii_[i]) return folded(i).path.ends_with(lowered);
    std::string_view path = notes_[i];
    return path.size() >= lowered.size() &&
           ascii_folds_to(path.substr(path.size() - lowered.size()), lowered);
  }
  bool name_is(size_t i, std::string_view lowered) {
    if (!ascii_[i]) return folded(i).name == lowered;
    std::string_view path = notes_[i];
    return ascii_folds_to(path.substr(name_at_[i]), lowered);
  }

 private:
  struct Folded {
    std::string path;
    std::string name;
  };
  const Folded& folded(size_t i) {
    // The name is lower-cased separately, because lower-casing can change byte lengths and
    // name_at_ counts bytes of the original path. Filling the cache here is why the comparing
    // methods are not const.
    if (!lowered_[i]) lowered_[i] = Folded{text::lower(notes_[i]), text::lower(name_of(notes_[i]))};
    return *lowered_[i];
  }

  // Held by reference, so the list must outlive this object and keep its order and contents while
  // it is in use.
  const std::vector<std::string>& notes_;
  std::vector<uint8_t> ascii_;
  std::vector<size_t> name_at_;                 // where each note's name begins
  std::vector<std::optional<Folded>> lowered_;  // for paths with other characters, made on first use
};

// The target as a lower-cased vault path or name; none when it names a file that is no note.
std::optional<std::string> normalized(std::string_view raw_target, NoteLinkKind kind, std::string_view from) {
  std::string target(text::trim_spaces(raw_target));
  if (kind == NoteLinkKind::Markdown) {
    target = decoded_target(target);
  } else if (kind == NoteLinkKind::Canvas) {
    std::string unescaped;
    for (size_t i = 0; i < target.size(); ++i) {
      // Skips the backslash of an escaped quote, so only the quote itself is copied.
      if (target[i] == '\\' && i + 1 < target.size() && target[i + 1] == '"') ++i;
      unescaped += target[i];
    }
    target = std::move(unescaped);
  }
  if (ends_with_md(target)) {
    // Removed before the extension test, so a note's own ending is not taken for that of another
    // kind of file.
    target.resize(target.size() - 3);
  } else if (kind != NoteLinkKind::Wiki && !extension(target).empty()) {
    return std::nullopt;
  }
  if (kind == NoteLinkKind::Markdown && (target.starts_with("./") || target.starts_with("../"))) {
    target = resolved(target, from);
  }
  return lowered(target);
}

// Whether a normalized target could name the note whose path and name lower-cased are these.
bool could_mean(std::string_view target, std::string_view path, std::string_view name) {
  if (target.find('/') == std::string_view::npos) return name == target;
  return path == target || (path.size() > target.size() && path.ends_with(target) &&
                            path[path.size() - target.size() - 1] == '/');
}

// The target must come from normalized. With a slash it is matched against whole paths and then
// path endings, without one against names alone.
std::optional<NoteFound> find_normalized(const std::string& target, std::string_view from, Notes& notes) {
  const std::vector<std::string>& paths = notes.paths();
  std::vector<size_t> candidates;
  if (target.find('/') != std::string::npos) {
    for (size_t i = 0; i < notes.size(); ++i) {
      // A full path wins at once, even if other paths end in the same text.
      if (notes.path_is(i, target)) return NoteFound{paths[i], false, {paths[i]}};
    }
    std::string tail = "/" + target;
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes.path_ends_with(i, tail)) candidates.push_back(i);
    }
    if (candidates.empty()) return std::nullopt;
    // With several matching endings the first in list order is reported, marked ambiguous, with
    // all of them in could.
    NoteFound found{paths[candidates[0]], candidates.size() > 1, {}};
    for (size_t i : candidates) found.could.push_back(paths[i]);
    return found;
  }

  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes.name_is(i, target)) candidates.push_back(i);
  }
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return NoteFound{paths[candidates[0]], false, {paths[candidates[0]]}};
  // Among notes of the same name, one in the linking note's own folder settles the matter without
  // ambiguity.
  std::string home = lowered(folder_of(from));
  for (size_t i : candidates) {
    if (lowered(folder_of(paths[i])) == home) return NoteFound{paths[i], false, {paths[i]}};
  }
  size_t best = candidates[0];
  for (size_t i : candidates) {
    // The shortest path wins, and on equal length the earlier in the list stays. The result is
    // still marked ambiguous.
    if (scalar_count(paths[i]) < scalar_count(paths[best])) best = i;
  }
  NoteFound found{paths[best], true, {}};
  for (size_t i : candidates) found.could.push_back(paths[i]);
  return found;
}

std::string percent_encoded_path(std::string_view path) {
  // The percent sign is in the set, so one in a note's name survives decoding. The slash is not,
  // so folders stay readable.
  static constexpr std::string_view kEncoded = " \"#%<>?[\\]^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < 0x20 || c == 0x7F || kEncoded.find(ch) != std::string_view::npos) {
      out += '%';
      // The high four bits give the first digit and the low four the second: a space, 0x20,
      // becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

// Runs one pass per kind of link over the whole text and then sorts, so a canvas value inside a
// wiki link is reported as well as the link around it.
std::vector<NoteLink> find_links(std::string_view text) {
  auto patterns = links::link_patterns();
  std::vector<NoteLink> found;
  for (size_t at = 0;;) {
    const auto m = patterns[0].search(text, at);
    if (!m) break;
    // Moves on by at least one byte, so an empty match cannot hold the loop in place.
    at = std::max(m->end, m->start + 1);
    std::string_view inside = m->group(text, 1);
    size_t length = inside.find_first_of("#|^");
    // Only the part before a heading, label or block mark is the target. "Plans/Q1#Goals|goals"
    // gives length 8, while "#Goals" gives 0 and is skipped, as it names no note.
    if (length == 0) continue;
    if (length == std::string_view::npos) length = inside.size();
    uint64_t start = m->groups[1].first;
    // Start and end cover the target alone, so a rewrite leaves heading and label in place. The
    // last two values cover the whole inside, which masked_text hides.
    found.push_back(NoteLink{start, start + length, std::string(inside.substr(0, length)), NoteLinkKind::Wiki,
                             start, m->groups[1].second});
  }
  for (size_t at = 0;;) {
    const auto m = patterns[1].search(text, at);
    if (!m) break;
    at = std::max(m->end, m->start + 1);
    std::string_view target = m->group(text, 1);
    // Web and mail addresses never name a note in the vault.
    if (target.find("://") != std::string_view::npos || target.starts_with("mailto:")) continue;
    found.push_back(NoteLink{m->groups[1].first, m->groups[1].second, std::string(target),
                             NoteLinkKind::Markdown, std::nullopt, std::nullopt});
  }
  for (size_t at = 0;;) {
    const auto m = patterns[2].search(text, at);
    if (!m) break;
    at = std::max(m->end, m->start + 1);
    // The target is stored still escaped, matching its positions in the text; normalized unescapes
    // its own copy.
    found.push_back(NoteLink{m->groups[1].first, m->groups[1].second, std::string(m->group(text, 1)),
                             NoteLinkKind::Canvas, std::nullopt, std::nullopt});
  }
  // The passes appended link after link by kind, so the order is restored here. Links with the
  // same start keep the order of the passes.
  std::stable_sort(found.begin(), found.end(),
                   [](const NoteLink& a, const NoteLink& b) { return a.start < b.start; });
  return found;
}

std::string masked_text(std::string_view text, const std::vector<NoteLink>& links) {
  std::string out;
  uint64_t done = 0;
  for (const NoteLink& link : links) {
    uint64_t start = link.span_start.value_or(link.start);
    uint64_t end = link.span_end.value_or(link.end);
    // A canvas value written inside a wiki link lies within the span already masked.
    if (start >= done) out.append(text.substr(done, start - done));
    // A nested link gets its mask as well, so every link leaves one.
    out += kMask;
    // Taking the larger end keeps a nested link from moving back into text already masked.
    done = std::max(done, end);
  }
  if (done < text.size()) out.append(text.substr(done));
  return out;
}

// Returns none when the texts differ outside their links or in the number of links. Otherwise
// links are paired by position, and an empty list means that no target changed.
std::optional<std::vector<Retargeted>> retargeted(std::string_view before, std::string_view after) {
  std::vector<NoteLink> earlier = find_links(before);
  std::vector<NoteLink> later = find_links(after);
  if (earlier.size() != later.size()) return std::nullopt;
  if (masked_text(before, earlier) != masked_text(after, later)) return std::nullopt;
  std::vector<Retargeted> changed;
  for (size_t i = 0; i < earlier.size(); ++i) {
    // Targets are compared as written, so a change to a heading or label alone is not reported.
    if (earlier[i].target != later[i].target) changed.push_back(Retargeted{earlier[i], later[i]});
  }
  return changed;
}

std::string_view extension(std::string_view path) {
  std::string_view name = name_of(path);
  size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".hidden", has no extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

VaultFiles vault_files(vault::FileSystem& files, const std::string& folder,
                       const std::optional<std::string>& skipping) {
  VaultFiles found;
  // An explicit stack replaces recursion, so deep folders do not use up the call stack.
  std::vector<std::pair<std::string, std::string>> stack{{folder, std::string()}};  // path, relative path
  while (!stack.empty()) {
    // The pair is moved out before the pop, so pushing subfolders below cannot disturb the path in
    // use.
    auto [path, relative] = std::move(stack.back());
    stack.pop_back();
    auto entries = files.list(path);
    // A folder that cannot be listed is left out and the walk goes on.
    if (!entries) continue;
    for (const vault::Entry& entry : *entries) {
      std::string name = store::lossy_text(entry.name);
      // Applies to folders too, so nothing beneath a folder whose name starts with a dot is
      // visited.
      if (name.starts_with(".")) continue;
      std::string inside = relative.empty() ? name : relative + "/" + name;
      std::replace(inside.begin(), inside.end(), '\\', '/');
      // The added slash limits this to the folder itself and what lies in it: skipping "Old"
      // leaves "Older" in.
      if (skipping && (inside == *skipping || inside.starts_with(*skipping + "/"))) continue;
      if (entry.kind == vault::EntryKind::Unknown) continue;
      if (entry.kind == vault::EntryKind::Folder) {
        // The path on disk is built from the name as listed, while the relative path uses the
        // cleaned text.
        stack.emplace_back(store::join(path, entry.name), inside);
        continue;
      }
      std::string kind = lowered(extension(inside));
      if (kind == "md") {
        found.notes.push_back(inside.substr(0, inside.size() - 3));
      } else if (kind == "canvas") {
        found.canvases.push_back(std::move(inside));
      }
    }
  }
  // The stack visits folders in no useful order. Sorting gives a steady list, which matters
  // because find_normalized settles ties by position.
  std::sort(found.notes.begin(), found.notes.end());
  std::sort(found.canvases.begin(), found.canvases.end());
  return found;
}

std::optional<NoteFound> find_note(std::string_view target, NoteLinkKind kind, std::string_view from,
                                   const std::vector<std::string>& notes) {
  auto wanted = normalized(target, kind, from);
  if (!wanted) return std::nullopt;
  // Built for this one lookup; rewrite_links shares a single index among all its links.
  Notes index(notes);
  return find_normalized(*wanted, from, index);
}

// The note list must still hold the old path, since a link is changed only when it resolves to
// exactly that path.
Repointed rewrite_links(std::string_view text, std::string_view from, std::string_view old,
                        std::string_view new_path, const std::vector<std::string>& notes) {
  Repointed out{std::string(text), 0, 0};
  std::vector<NoteLink> links = find_links(text);
  if (links.empty()) return out;

  // Most links cannot mean `old` at all; the note list is only looked through for the others.
  const std::string lower_old = lowered(old), lower_old_name = lowered(name_of(old));
  // Made for the first link that might mean the old note, so a text without one costs no pass over
  // the list.
  std::optional<Notes> index;
  std::string_view new_name = name_of(new_path);
  std::optional<bool> shared;  // whether another note has the new name, found out when needed
  // Reads the index, so it may be called only once that exists. The old and new paths themselves
  // do not count as sharing the name.
  auto name_shared = [&] {
    if (!shared) {
      std::string lower_new_name = lowered(new_name);
      shared = false;
      for (size_t i = 0; i < notes.size() && !*shared; ++i) {
        *shared = notes[i] != new_path && notes[i] != old && index->name_is(i, lower_new_name);
      }
    }
    return *shared;
  };

  uint64_t replaced_from = text.size();  // the start of the earliest target replaced so far
  // Goes from last to first, because a replacement of another length would shift the positions of
  // every link after it.
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    auto target = normalized(link->target, link->kind, from);
    if (!target || !could_mean(*target, lower_old, lower_old_name)) continue;
    if (!index) index.emplace(notes);
    auto found = find_normalized(*target, from, *index);
    if (!found) continue;
    if (found->ambiguous) {
      // An ambiguous link is left as it is, and counted as unclear only if the old note is one it
      // could mean.
      if (std::find(found->could.begin(), found->could.end(), old) != found->could.end()) ++out.unclear;
      continue;
    }
    if (found->path != old) continue;
    // A target nested in one already replaced (a canvas value inside a wiki link) stays.
    if (link->end > replaced_from) continue;
    std::string replacement;
    switch (link->kind) {
      case NoteLinkKind::Wiki:
        // A bare name stays bare unless another note has the new name too; then the full path is
        // written to keep the link from becoming ambiguous.
        replacement = link->target.find('/') != std::string::npos || name_shared() ? std::string(new_path)
                                                                                   : std::string(new_name);
        // An ending the user wrote is kept, though always as lower-case ".md".
        if (ends_with_md(link->target)) replacement += ".md";
        break;
      case NoteLinkKind::Markdown:
        // Written as the full vault path, even where the link was relative.
        replacement = percent_encoded_path(std::string(new_path) + ".md");
        break;
      case NoteLinkKind::Canvas: {
        // Written as the JSON string it stands in, so the canvas stays JSON whatever the path.
        json::append_string(replacement, std::string(new_path) + ".md");
        // The quotes that append_string puts round the value are cut off, since the text already
        // has its own outside the replaced positions.
        replacement = replacement.substr(1, replacement.size() - 2);
      } break;
    }
    out.text.replace(link->start, link->end - link->start, replacement);
    replaced_from = link->start;
    ++out.changed;
  }
  return out;
}

}  // namespace core::links
