/*
 * Turns a section's identifier into its page, handing each page the services it works on. The
 * choice is made in one switch, and the width is then set in one place for whatever came out. A
 * null result passes through untouched.
 */
#include "app/settings/pages/Pages.h"

#include "app/account/AccountStore.h"
#include "app/account/WebClient.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/DrawingSection.h"
#include "app/settings/pages/ObsidianSection.h"
#include "app/settings/pages/OnlineSections.h"
#include "app/settings/pages/ServiceSections.h"
#include "app/settings/pages/StickersSection.h"
#include "app/settings/pages/WorkspacesSection.h"
#include "app/sheetdrawing/StickerLibrary.h"
#include "app/sheets/ZazezFolder.h"
#include "app/webservice/VovadavareWeb.h"

namespace settings::pages {

namespace {

// Null has two meanings the caller can't tell apart: the section isn't built here, or what it
// needs (sticker library, folder, account store, publishing client) is absent. Where a page takes
// a reference, the pointer is tested first.
QWidget* made(const SettingsNeeds& zazez, SettingsView& view, Section section) {
  switch (section) {
    case Section::stickers:
      if (auto* library = canvas::StickerLibrary::shared()) return new StickerGroupsView(zazez, *library);
      return nullptr;
    case Section::drawing:
      return new DrawingSection(zazez);
    case Section::folder:
      if (auto* folder = sheets::ZazezFolder::shared()) return new WorkspacesSection(zazez, *folder);
      return nullptr;
    case Section::extensions:
      return new ExtensionsSection(zazez, view);
    case Section::zotero:
      return new ZoteroSection(zazez, zazez.outside());
    case Section::readwise:
      return new ReadwiseSection(zazez.outside());
    case Section::obsidian:
      return new ObsidianSection(zazez, zazez.vaults());
    case Section::ai:
      return new AiSection(zazez, view.setupMark());
    case Section::about:
      return new AboutSection(zazez, view);
    case Section::account:
      return accountSection(zazez);
    case Section::sync:
      return syncSection(zazez);
    case Section::web:
      // The cast gives null both for no web service and for one of another kind; either way there
      // is no Publish page.
      if (auto* web = dynamic_cast<account::WebClient*>(zazez.web()))
        return new PublishSection(*web, zazez.accounts(), publishHooks(zazez));
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

QWidget* make(const SettingsNeeds& zazez, SettingsView& view, Section section, double width) {
  QWidget* page = made(zazez, view, section);
  // The fraction is dropped, not rounded: 560.8 gives a page 560 wide.
  if (page) page->setFixedWidth(int(width));
  return page;
}

}  // namespace settings::pages
