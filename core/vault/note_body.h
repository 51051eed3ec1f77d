// The middle of a sheet's note: what is on the sheet sorted into sections by kind, as Markdown.
// The vault note links notes with wiki links and embeds pictures from the vault's attachments;
// the standalone note of one sheet writes plain Markdown links and images. A link style carries
// the difference.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/types.h"
#include "core/uuid.h"
#include "core/vault/file_system.h"

namespace core::vault {

// What the vault writer knows while it writes one sheet's note.
struct Context {
  std::string vault;         // the vault's name, as its open links carry it
  std::string embed_folder;  // the note's attachments, as a path inside the vault
  std::string note_name;     // the note's file name without ".md"
  std::string workspace_name;
  std::map<Uuid, std::string> note_links;  // each written sheet's note, as a path inside the vault
  Uuid workspace;
};

// How a note body writes links to notes, plain pictures and links to other sheets.
class NoteLinks {
 public:
  virtual ~NoteLinks() = default;
  virtual std::string link(const std::optional<std::string>& address, std::string_view label) = 0;
  // The embed of a plain picture, or none to leave it out.
  virtual std::optional<std::string> picture(const Uuid& id, const std::optional<std::string>& folder) = 0;
  virtual std::string sheet_link(const std::optional<std::string>& address, std::string_view label) = 0;
  // A link to the copy of a thing's file that lies beside the note, or none to name the thing only.
  virtual std::optional<std::string> file(const Uuid&) { return std::nullopt; }
};

// Wiki links into the vault and embeds from the note's attachments.
class VaultStyle final : public NoteLinks {
 public:
  VaultStyle(const Context& context, FileSystem& files) : context_(context), files_(files) {}
  std::string link(const std::optional<std::string>& address, std::string_view label) override;
  std::optional<std::string> picture(const Uuid& id, const std::optional<std::string>& folder) override;
  std::string sheet_link(const std::optional<std::string>& address, std::string_view label) override;

 private:
  const Context& context_;
  FileSystem& files_;  // where a picture's .jpg is looked for
};

// Plain Markdown links, images from `pictures` when it is given, and links to the copies of
// things' files named in `copies`.
class ExportStyle final : public NoteLinks {
 public:
  ExportStyle(std::optional<std::string> pictures, FileSystem& files, std::map<Uuid, std::string> copies = {})
      : pictures_(std::move(pictures)), files_(files), copies_(std::move(copies)) {}
  std::string link(const std::optional<std::string>& address, std::string_view label) override;
  std::optional<std::string> picture(const Uuid& id, const std::optional<std::string>& folder) override;
  std::string sheet_link(const std::optional<std::string>& address, std::string_view label) override;
  std::optional<std::string> file(const Uuid& id) override;

 private:
  std::optional<std::string> pictures_;  // where the pictures are, relative to the note
  FileSystem& files_;
  std::map<Uuid, std::string> copies_;  // a thing's file copied beside the note, relative to it
};

// The sections, each ending in an empty line; empty when nothing on the sheet qualifies.
std::string note_body(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                      const std::optional<std::string>& folder, NoteLinks& style);

// "> " before each line (">" alone for an empty one), cut at every kind of line break.
std::string quote_lines(std::string_view text);

// The pictures with no card, file or link, in sheet order.
std::vector<Uuid> plain_pictures(const doc::CoreSheet& sheet);

// A link to a note: a wiki link when `address` opens a note of `vault_name`, a Markdown link
// into another vault, else the label alone.
std::string note_link(const std::optional<std::string>& address, std::string_view label,
                      std::string_view vault_name);

}  // namespace core::vault

namespace core::notes {

// One sheet's Markdown as a file of its own: "# {title}", the body with plain links, images
// from `pictures` when given, and a link to each copy of a thing's file in `copies` (paths
// relative to the note).
std::string sheet_note(const doc::CoreSheet& sheet, const std::map<Uuid, Frame>& boxes,
                       const std::optional<std::string>& folder, std::string_view title,
                       const std::optional<std::string>& pictures, vault::FileSystem& files,
                       const std::map<Uuid, std::string>& copies = {});

}  // namespace core::notes
