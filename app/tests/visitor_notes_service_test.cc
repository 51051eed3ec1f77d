// Visitors' notes from the maker's service (the loopback fake) through the real client to the
// controller's canvas, and stuck notes taken off the page there.
#include <gtest/gtest.h>

#include "app/account/Session.h"
#include "app/account/WebClient.h"
#include "app/canvas/CanvasView.h"
#include "app/platform/SecretStore.h"
#include "app/tests/fake_service.h"
#include "app/tests/shell_fixture.h"

namespace shell {
namespace visitor_notes_service_test {

class VisitorNotesFromTheService : public shelltest::ShellFixture {};

TEST_F(VisitorNotesFromTheService, TheTickMarksThemAndStickingAllTakesThemOffThePageButARefusedOne) {
  make();
  apptest::FakeService service;
  ASSERT_NE(service.port, 0);
  // The host setting and the session token are both in place before the client is made, so its
  // requests go to the fake under that session.
  defaults->setText("webHost", service.base.toStdString());
  auto secrets = std::make_shared<platform::FakeSecrets>();
  secrets->items[{account::kSessionService, account::kSessionKey}] = "tok-1";
  auto web =
      std::make_shared<account::WebClient>(*defaults, std::make_shared<account::Session>(secrets), clock);
  zazez->standIns().web = web;
  zazez->start();

  // This is a copy of the open sheet: the stroke goes into what is published and not onto the
  // canvas.
  sheets::Sheet sheet = zazez->sheets().current();
  sheets::Stroke line;
  line.points = {{0, 0}, {30, 30}};
  sheet.strokes = {line};
  // Starts out holding a problem, so the wait below ends only once the callback delivers none; a
  // failed publish keeps it set and the wait runs out.
  std::optional<account::Problem> problem{account::Problem{}};
  web->publish({sheet, root}, "Notes",
               {core::publish::PublishVisibility::Public, std::nullopt, true, true, true, false},
               [&](std::optional<account::Problem> p) { problem = p; });
  ASSERT_TRUE(apptest::waitUntil([&] { return !problem; }));
  // Read after the publish has finished, since the fake is given its notes under this slug.
  const std::string slug = web->sheets.at(sheet.id).slug;
  service.put(QString::fromStdString("/_fake/notes/" + slug),
              R"([{"id":"a","x":40,"y":300,"name":"Ada","body":"Lovely","created":1},
                  {"id":"b","x":400,"y":100,"name":"","body":"Hello","created":2},
                  {"id":"c","x":0,"y":0,"name":"Cy","body":"Third","created":3}])");
  service.put("/_fake/refused", R"(["b"])");

  // What the minute's tick does while the panel is open.
  zazez->refreshVisitorNotes();
  auto& canvas = zazez->canvas().model;
  ASSERT_TRUE(apptest::waitUntil([&] { return canvas.visitorNotes().size() == 3; }));

  zazez->stickVisitorNotes(canvas.visitorNotes());
  EXPECT_EQ(zazez->hintLine().text(), "3 notes stuck on the sheet");
  // Three notes less a and c leave one. The refusal of b takes nothing away, so a count of 1 needs
  // both other removals answered.
  ASSERT_TRUE(apptest::waitUntil([&] { return canvas.visitorNotes().size() == 1; }));
  EXPECT_EQ(canvas.visitorNotes()[0].id, "b") << "the refused removal stays on the canvas";
  const auto left = service.state()["notes"][slug].items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"].as_string(), "b");
}

}  // namespace visitor_notes_service_test
}  // namespace shell
