// Keeping a sheet folder self-contained: after a save every picture, attached file and sticker
// picture the sheet shows is copied in from wherever it is found, and files under pictures/,
// files/ and stickers/ that the sheet no longer uses are deleted.
//
// File names come from the sheet, which other programs may write: each is kept inside the sheet
// folder (no "..", no absolute path, no separator in a sticker name, no way out through a link),
// and no symbolic link is followed when files are looked for, copied or deleted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/sheet_model.h"
#include "core/store/platform.h"
#include "core/uuid.h"

namespace core::store {

// Where the files a sheet refers to are looked for: every sheet folder of the store, then its
// further folders.
struct Sources {
  std::string root;                // the folder whose subfolders are the sheet folders
  std::vector<std::string> extra;  // looked through after the sheet folders, in this order

  // The first `relative` that exists as something other than a link in a sheet folder, then in a
  // further folder; none when `relative` could leave the folder it is joined with.
  std::optional<std::string> find(std::string_view relative) const;
};

// Makes sure `relative` exists in `folder`, copying it from `preferred` when that exists, else
// from the first place `sources` finds it. Failures are ignored.
void bring_in(const Sources& sources, std::string_view relative, const std::string& folder,
              const std::optional<std::string>& preferred);

// Brings in what the `saved` sheet uses and prunes the rest, keeping the pictures named by
// `kept` and the files of the `handed` sheet (the one the application gave to the save). What it
// copies is flushed to disk at once, in one flush of the file system.
void gather_files(const Sources& sources, Platform& platform, const doc::CoreSheet& saved,
                  const std::string& folder, const std::vector<Uuid>& kept, const doc::CoreSheet& handed);

}  // namespace core::store
