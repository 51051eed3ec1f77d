// A sticker library of one group, "G", holding one picture, in a test's own folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/platform/Fakes.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/storedsettings/Defaults.h"

namespace apptest {

// The picture is written and its stream closed before the library is built, so the reload at the
// end finds it and the caller gets a library that already lists "G". Places other than these two
// are left unset.
inline std::unique_ptr<canvas::StickerLibrary> stickerLibraryOf(const std::string& root,
                                                                shell::Defaults& defaults,
                                                                platform::FakeTrash& trash,
                                                                const std::string& png) {
  namespace fs = std::filesystem;
  fs::path stickers = fs::path(root) / "Stickers";
  fs::create_directories(stickers / "G");
  std::ofstream(stickers / "G" / "a.png", std::ios::binary) << png;
  canvas::StickerPlaces places;
  // Both callbacks hold copies of their paths, since they can be called after this function has
  // returned.
  places.stickers = [stickers] { return stickers.string(); };
  places.sharedRoot = [root] { return root; };
  auto library = std::make_unique<canvas::StickerLibrary>(defaults, trash, std::move(places));
  library->reload();
  return library;
}

}  // namespace apptest
