// A controller whose Zotero and Readwise clients talk to the loopback fake, with Readwise set up,
// for the export panel's tabs and sends.
#pragma once

#include <gtest/gtest.h>

#include "app/canvas/CanvasView.h"
#include "app/export/ExportModel.h"
#include "app/platform/SecretStore.h"
#include "app/services/Outside.h"
#include "app/tests/export_support.h"
#include "app/tests/outside_fake.h"
#include "app/tests/shell_fixture.h"

namespace exporttest {

class WithOutside : public shelltest::ShellFixture {
 protected:
  WithOutside() {
    defaults->setText("zoteroLocalAddress", fake.base);
    defaults->setText("readwiseAddress", fake.base);
    defaults->setBool("readwiseOn", true);
    secrets->items[{readwise::kTokenService, readwise::kTokenKey}] = "tok";
    make();
    zazez->services().setOutside(std::make_shared<services::Outside>(*defaults, secrets, clock));
    zazez->start();
    zazez->canvas().model.setBounds(QSizeF(800, 600));
  }
  void show(std::vector<sheets::SheetImage> things, exporting::ExportModel::Tab tab) {
    sheets::Sheet sheet = zazez->sheets().current();
    sheet.images = std::move(things);
    zazez->loadSheet(sheet, false);
    zazez->openExport(tab);
  }
  exporting::ExportModel& model() { return *zazez->exportDesk().model(); }
  // Runs the loop and the clock until `over` holds; false when it never does.
  bool settle(const std::function<bool()>& over) {
    return apptest::waitUntil([&] {
      if (clock.pending()) clock.advance(1);
      return over();
    });
  }
  static sheets::SheetImage quote(const std::string& words, std::optional<int64_t> page = std::nullopt) {
    sheets::SheetImage q = cardFor(sheets::Card::Kind::quote, "https://example.org/q", "Sea");
    q.card->summary = words;
    q.card->page = page;
    q.words = words;
    return q;
  }

  apptest::OutsideFake fake;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
};

}  // namespace exporttest
