/*
 * Points a sheet's pictures and cards at notes that have moved. `apply_renames` parses each
 * picture's link, compares vault and path in lower case with the moves, and rewrites the link and
 * any title equal to the old name.
 */
#include "core/vault/renames.h"

#include "core/notes/open_links.h"
#include "core/text/unicode.h"

namespace core::vault {

namespace {

std::string_view last_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool apply_renames(const std::vector<NoteMove>& moves, std::string_view vault_name, doc::CoreSheet& sheet) {
  if (moves.empty()) return false;
  std::string vault = text::lower(vault_name);
  std::vector<std::string> froms;
  froms.reserve(moves.size());
  for (const NoteMove& move : moves) froms.push_back(text::lower(move.from));

  bool changed = false;
  for (doc::CoreNode& node : sheet.nodes) {
    auto* picture = node.picture();
    if (!picture || !picture->link) continue;
    auto note = notes::parse_open_url(*picture->link);
    if (!note || text::lower(note->vault) != vault) continue;
    std::string path = note->path;
    // Moves carry no ".md", so a link's ending is cut off before comparing and added again to the
    // new link.
    if (text::lower(path).ends_with(".md")) path.resize(path.size() - 3);
    std::string lowered = text::lower(path);
    for (size_t i = 0; i < moves.size(); ++i) {
      if (froms[i] != lowered) continue;
      const NoteMove& move = moves[i];
      picture->link = notes::obsidian_open_url(note->vault, move.to + ".md");
      // For a move from "Old/Note" to "New/Plan", the title "Note" becomes "Plan", while a title
      // such as "My note" stays.
      std::string_view old_name = last_name(path);
      std::string new_name(last_name(move.to));
      if (picture->card && picture->card->title == old_name) picture->card->title = new_name;
      if (picture->title && *picture->title == old_name) picture->title = new_name;
      changed = true;
      break;
    }
  }
  return changed;
}

}  // namespace core::vault
