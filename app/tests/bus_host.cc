// Serves the application's bus interfaces over a fake agent for the end-to-end bus check: every
// call the agent gets is printed as one line; a note saying "fail" makes the agent fail. Open
// prints what it is given and refuses a sheet link; only one sheet can be continued.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdio>

#include <filesystem>
#include <fstream>

#include "app/platform/SingleInstance.h"
#include "app/sheets/Sheet.h"
#include "app/shell/BusActions.h"
#include "app/shell/Shortcuts.h"

namespace {

using shell::AgentOperations;

// The one sheet id this host knows: listSheets reports it, the handoff publishes it and the
// continue handler accepts it. That handler compares it as text, so the same id in lower case is
// refused.
constexpr char kSheet[] = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Flushes after each line because stdout is buffered in blocks when it is a pipe, and a reader
// waiting for "ready" or a call's line would otherwise wait on.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingAgent : public AgentOperations {
 public:
  void add(const std::optional<std::string>& sheet, const core::json::Object& args,
           std::function<void(Answer<core::json::Value>)> done) override {
    // "-" stands for no sheet and "?" for a value that isn't a string, so an add without a sheet
    // and with the text Hi prints "add - text=Hi".
    std::string line = "add " + sheet.value_or("-");
    for (const auto& [k, v] : args) line += " " + k + "=" + std::string(v.as_string().value_or("?"));
    say(line);
    // Comes after the line is printed, so a failing add still shows in the output. The text must
    // be exactly "fail"; "fail now" succeeds.
    if (const auto* text = args.find("text"); text && text->as_string() == "fail")
      return done(vova::err(std::string("The note could not be added.")));
    done(core::json::Value(true));
  }
  Answer<core::json::Value> newSheet() override {
    say("newSheet");
    return core::json::Value(true);
  }
  Answer<core::json::Value> openSheet(const std::string& id) override {
    say("openSheet " + id);
    // Refuses whatever id it gets, even the one listSheets reports.
    return vova::err("No sheet with id " + id + ". list_sheets shows them.");
  }
  Answer<std::vector<core::json::Value>> listSheets(const std::optional<std::string>& q,
                                                    int64_t limit) override {
    // The limit is printed but not applied: the answer is the same single sheet for whatever query
    // and limit.
    say("list " + q.value_or("-") + " " + std::to_string(limit));
    return std::vector<core::json::Value>{core::json::Value(
        core::json::Object{{"id", kSheet}, {"first_words", ""}, {"created", "2026-03-01T10:00:00Z"}})};
  }
  // The flag is neither printed nor used, and the sheet asked for changes only the printed line,
  // not the text returned.
  Answer<std::optional<std::string>> readSheet(const std::optional<std::string>& sheet, bool) override {
    say("read " + sheet.value_or("-"));
    return std::optional<std::string>("# Words");
  }
  // Succeeds without printing, so this call leaves no trace in the output.
  Answer<void> reveal() override { return {}; }
};

}  // namespace

// --write-sheet FOLDER: a sheet with one line in FOLDER/sheet.json; prints its id and the line's key.
int writeSheet(const std::string& folder) {
  auto sheet = sheets::Sheet::make();
  sheets::Stroke line;
  line.tool = shell::DrawingTool::pencil;
  line.color = {0, 0, 0, 1};
  line.points = {{100, 100}, {200, 150}};
  // Set here so that the key printed at the end is the one stored with the line.
  line.key = core::Uuid::random();
  sheet.strokes.push_back(line);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/sheet.json", std::ios::binary) << *sheet.jsonData();
  std::printf("%s %s\n", sheet.id.to_string().c_str(), line.key->to_string().c_str());
  return 0;
}

int main(int argc, char** argv) {
  // Handled before the Qt application and the bus exist, so a sheet can be written without a
  // session bus.
  if (argc == 3 && std::string(argv[1]) == "--write-sheet") return writeSheet(argv[2]);
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::sessionBus();
  // 77 sets a missing session bus apart from the failures below, which return 1.
  if (!bus.isConnected()) return 77;
  platform::SingleInstance instance;
  if (!instance.claim({}, false)) return 1;
  instance.onOpen =
      [](const std::vector<std::string>& uris) -> std::optional<platform::SingleInstance::Refusal> {
    std::string line = "open";
    for (const auto& u : uris) line += " " + u;
    say(line);
    // Only the first uri decides: a sheet link later in the list is printed but not refused.
    if (uris.front().starts_with("vovadavare:"))
      return platform::SingleInstance::Refusal{shell::errorName(shell::NotOpened::Why::noSheet),
                                               "No sheet with id 12 in this workspace."};
    return std::nullopt;
  };
  QObject* object = bus.objectRegisteredAt(shell::BusActions::kPath);
  if (!object) return 1;
  // The agent, shortcuts and handoff are declared before the actions built from them, so they are
  // destroyed after them.
  PrintingAgent agent;
  shell::Shortcuts shortcuts(agent, [] { return 0.0; });
  shell::SheetHandoff handoff;
  handoff.current = [] {
    return std::optional(shell::SheetHandoff::Place{*core::Uuid::parse(kSheet), "Sheet", 1, 2, 1.5});
  };
  shell::BusActions actions(
      *object, bus.name(), handoff, shortcuts,
      [](const std::string& type, const auto& info) -> std::optional<shell::NotOpened> {
        std::string line = "continue " + type;
        // Numbers go through std::to_string, which writes six decimals: 1.5 prints as 1.500000.
        for (const auto& [k, v] : info)
          line += " " + k + "=" +
                  (std::holds_alternative<double>(v) ? std::to_string(std::get<double>(v))
                                                     : std::get<std::string>(v));
        say(line);
        auto sheet = info.find("sheet");
        if (sheet != info.end() && sheet->second == shell::UserActivity::Value(std::string(kSheet)))
          return std::nullopt;
        return shell::NotOpened{shell::NotOpened::Why::noSheet, "No sheet with id 12 here."};
      });
  // Published once its source and the actions are set up. "ready" follows as the last step before
  // the event loop, so a caller can wait for that line.
  handoff.publish();
  say("ready");
  return app.exec();
}
