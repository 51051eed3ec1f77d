// The agent's reading of a sheet of many keyed ink lines: read_sheet on screen, with every line's
// short id (under 2 s for 99,999 lines), and the short ids alone. And a sheet of one line of
// millions of points through the tools as an agent calls them: open_sheet and read_sheet, each
// answered within 2 s of the sheet's reading and with the interface thread never held for more
// than half a second (`answer_ms`, `stall_ms`). And a note added to a sheet of 99,999 lines, with
// the interface thread held no more than half a second until the save is looked over; and to such
// a sheet left compact and opened, answered within half a second and saved no larger than it was read.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "app/agent/Agent.h"
#include "app/agent/Tools.h"
#include "app/canvas/HandwritingReading.h"
#include "app/platform/CoordinatedFiles.h"
#include "app/platform/TextRecognizer.h"
#include "app/sheetdrawing/SheetPreview.h"
#include "app/sheets/ZazezFolder.h"
#include "bench/agent_desk.h"
#include "bench/offscreen_app.h"
#include "service/sheet_files.h"
#include "service/sheet_text.h"

namespace {

std::vector<sheets::Stroke> keyedLines(int count) {
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  std::vector<sheets::Stroke> lines;
  lines.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    sheets::Stroke s;
    s.tool = sheets::DrawingTool::pencil;
    s.color = {0.2, 0.3, 0.6, 1};
    s.size = 1;
    s.key = sheets::Uuid::random();
    s.z = i;
    double x = uniform(-2000, 3400), y = uniform(-2000, 2800);
    for (int k = 0; k < 4; ++k) s.points.push_back({x + 3 * k, y + uniform(-8, 8)});
    lines.push_back(std::move(s));
  }
  return lines;
}

// The lines put on the canvas and saved, then the sheet on screen read again and again.
void readSavedLines(benchmark::State& state, AgentDesk& desk, std::vector<sheets::Stroke> lines) {
  auto& model = desk.model();
  model.setStrokes(std::move(lines));
  model.setDirty(true);
  desk.zazez->saveSheet();
  for (auto _ : state) {
    auto reading = desk.agent.read(std::nullopt, false);
    if (!reading) state.SkipWithError("the sheet was not read");
    benchmark::DoNotOptimize(reading);
  }
}

void ShortIds(benchmark::State& state) {
  std::vector<sheets::Uuid> ids;
  for (int64_t i = 0; i < state.range(0); ++i) ids.push_back(sheets::Uuid::random());
  for (auto _ : state) benchmark::DoNotOptimize(agent::shortIds(ids));
}
BENCHMARK(ShortIds)->Arg(20000)->Arg(99999)->Unit(benchmark::kMillisecond);

void ReadSheetOnScreen(benchmark::State& state) {
  AgentDesk desk;
  readSavedLines(state, desk, keyedLines(int(state.range(0))));
}
BENCHMARK(ReadSheetOnScreen)->Arg(20000)->Arg(99999)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of many points, as a big sheet holds: read_sheet on screen, and its picture alone.
sheets::Stroke longLine(int64_t points) {
  std::mt19937 random(7);
  std::uniform_real_distribution<> spread(0, 3000);
  sheets::Stroke s;
  s.tool = sheets::DrawingTool::pencil;
  s.color = {0.1, 0.2, 0.3, 1};
  s.size = 2;
  s.key = sheets::Uuid::random();
  s.z = 1;
  s.points.reserve(size_t(points));
  for (int64_t i = 0; i < points; ++i) s.points.push_back({spread(random), spread(random)});
  return s;
}

void ReadSheetOfOneLongLine(benchmark::State& state) {
  AgentDesk desk;
  readSavedLines(state, desk, {longLine(state.range(0))});
}
BENCHMARK(ReadSheetOfOneLongLine)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void PictureOfOneLongLine(benchmark::State& state) {
  ensureApp();
  sheets::Sheet sheet = sheets::Sheet::make();
  sheet.strokes.push_back(longLine(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(canvas::renderImage(sheet, 720));
}
BENCHMARK(PictureOfOneLongLine)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest the event loop was held, in ms, from its making on: a tick every 5 ms that comes
// late by as much as the loop was away.
class Stalls {
 public:
  Stalls() {
    QObject::connect(&ticks_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since());
      held_ += std::max(0.0, since() - kTick);
      turn_.restart();
    });
    ticks_.start(int(kTick));
    turn_.start();
  }
  double longest() const { return std::max(longest_, since()); }
  // The time the loop was held past its ticks, summed: what a call costs the interface thread.
  double held() const { return held_ + std::max(0.0, since() - kTick); }

 private:
  static constexpr double kTick = 5;
  double since() const { return double(turn_.nsecsElapsed()) / 1e6; }
  QElapsedTimer turn_;
  QTimer ticks_;
  double longest_ = 0, held_ = 0;
};

// Runs the tool `name` with `args` as the agent's connection does, turning the event loop until it
// answers: how long it took, the longest the loop was held meanwhile and all it was held, in ms.
void callTool(benchmark::State& state, AgentDesk& desk, const std::string& name, core::json::Object args) {
  auto table = agent::toolTable(desk.agent);
  auto tool = std::find_if(table.begin(), table.end(), [&](const agent::Tool& t) { return t.name == name; });
  std::optional<agent::ToolAnswer> answer;
  QElapsedTimer clock;
  Stalls stalls;
  clock.start();
  tool->run(agent::Args{std::move(args)}, [&](agent::ToolAnswer a) { answer = std::move(a); });
  while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  state.counters["answer_ms"] = double(clock.nsecsElapsed()) / 1e6;
  state.counters["stall_ms"] = stalls.longest();
  state.counters["held_ms"] = stalls.held();
  if (!*answer) state.SkipWithError("the tool failed");
}

// A sheet.json begun as a generator leaves it, up to the opening of its strokes' list, or null.
std::FILE* beginSheet(const std::string& file, const sheets::Uuid& id) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out)
    std::fprintf(
        out,
        "{\"canvasSize\": [1440.0, 900.0], \"created\": \"2026-01-02T10:00:00Z\", \"groupParents\": [], "
        "\"id\": \"%s\", \"images\": [], \"modified\": \"2026-01-02T10:00:00Z\", \"pins\": [], "
        "\"strokes\": [",
        id.to_string().c_str());
  return out;
}

// Closes the strokes' list and the sheet begun by beginSheet; the file's size in bytes.
size_t endSheet(std::FILE* out) {
  std::fprintf(out, "], \"threads\": []}");
  const long size = std::ftell(out);
  std::fclose(out);
  return size < 0 ? 0 : size_t(size);
}

// A sheet.json of one line of `points` points as a generator leaves it: compact, three decimals,
// a random walk; written in pieces, so the benchmark holds none of it. Its size in bytes.
size_t writeWalkSheet(const std::string& file, const sheets::Uuid& id, int64_t points) {
  std::FILE* out = beginSheet(file, id);
  if (!out) return 0;
  std::fprintf(out,
               "{\"color\": {\"a\": 1.0, \"b\": 0.3, \"g\": 0.2, \"r\": 0.1}, \"key\": "
               "\"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\", \"size\": 2.0, \"tool\": \"pencil\", \"z\": 0.0, "
               "\"points\": [");
  std::mt19937 random(7);
  std::uniform_real_distribution<> step(-1.5, 1.5);
  double x = 700, y = 450;
  for (int64_t i = 0; i < points; ++i) {
    x += step(random);
    y += step(random);
    std::fprintf(out, i ? ",[%.3f,%.3f]" : "[%.3f,%.3f]", x, y);
  }
  std::fprintf(out, "]}");
  return endSheet(out);
}

// The process's peak resident size, in bytes.
double peakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024;
  return 0;
}

// A sheet.json of one line of ten million points (about 190 MB) left in the workspace and opened
// by an agent, as it calls the tools: list_sheets, open_sheet, list_sheets and read_sheet, each
// answered (`*_ms`) and the interface thread's longest hold (`stall_ms`), and the process's peak
// against the file's size (`peak_x`, under 3).
void OpenBigStrokeFile(benchmark::State& state) {
  AgentDesk desk;
  const sheets::Uuid id = sheets::Uuid::random();
  const std::string folder = sheets::ZazezFolder::shared()->subfolder("Sheets") + "/2026-01-02 10.00";
  std::filesystem::create_directories(folder);
  const size_t bytes = writeWalkSheet(folder + "/sheet.json", id, state.range(0));
  const double before = peakBytes();
  double stall = 0;
  for (auto _ : state) {
    auto call = [&](const char* counter, const std::string& name, core::json::Object args) {
      callTool(state, desk, name, std::move(args));
      state.counters[counter] = state.counters["answer_ms"];
      stall = std::max(stall, state.counters["stall_ms"].value);
    };
    call("list_before_ms", "list_sheets", {});
    call("open_ms", "open_sheet", core::json::Object{{"sheet", id.to_string()}});
    call("list_ms", "list_sheets", {});
    call("read_ms", "read_sheet", {});
  }
  state.counters["stall_ms"] = stall;
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["peak_MB"] = peakBytes() / 1e6;
  state.counters["peak_x"] = peakBytes() / double(bytes);
  state.counters["before_x"] = before / double(bytes);
}
BENCHMARK(OpenBigStrokeFile)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void OpenSheetOfOneLongLine(benchmark::State& state) {
  AgentDesk desk;
  auto& model = desk.model();
  model.setStrokes({longLine(state.range(0))});
  model.setDirty(true);
  desk.zazez->saveSheet();
  const sheets::Uuid id = desk.zazez->sheets().current().id;
  desk.zazez->newSheet();
  for (auto _ : state) callTool(state, desk, "open_sheet", core::json::Object{{"sheet", id.to_string()}});
}
BENCHMARK(OpenSheetOfOneLongLine)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The line on screen read for an agent: its text is answered whether or not its picture is drawn.
void ReadSheetOfOneHeavyLine(benchmark::State& state) {
  AgentDesk desk;
  auto& model = desk.model();
  model.setStrokes({longLine(state.range(0))});
  model.setDirty(true);
  desk.zazez->saveSheet();
  for (auto _ : state) callTool(state, desk, "read_sheet", core::json::Object{});
}
BENCHMARK(ReadSheetOfOneHeavyLine)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// add_note on the sheet on screen, answered, saved, and the save's handwriting looked over, with the
// longest the interface thread was held from the call until that is done (`stall_ms`) and how much
// sheet.json grew (`grown_bytes`).
void addNoteAndWait(benchmark::State& state, AgentDesk& desk, const sheets::Uuid& id) {
  const std::string file =
      desk.zazez->sheets().store().folder(desk.zazez->sheets().current()) + "/sheet.json";
  for (auto _ : state) {
    const auto before = std::filesystem::file_size(file);
    QElapsedTimer clock;
    Stalls stalls;
    clock.start();
    callTool(state, desk, "add_note", core::json::Object{{"text", "A note on a full sheet"}});
    // The save lands, its handwriting is looked over and its preview drawn meanwhile.
    auto& store = desk.zazez->sheets().store();
    while (clock.elapsed() < 4000 ||
           ((canvas::Handwriting::isReading(id) || store.saving() || store.drawingPreviewAside()) &&
            clock.elapsed() < 600'000))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    state.counters["stall_ms"] = std::max(stalls.longest(), state.counters["stall_ms"].value);
    state.counters["looked_over_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["grown_bytes"] = double(std::filesystem::file_size(file)) - double(before);
  }
}

// A note added by an agent to a sheet of many keyed ink lines, each already read, as the app does
// it.
void AddNoteToAFullSheet(benchmark::State& state) {
  AgentDesk desk;
  auto reader = std::make_shared<platform::FakeTextRecognizer>();
  reader->answer = std::vector<platform::TextLine>{{0, 0.5, 1, 0.2, "word"}};
  auto& model = desk.model();
  model.setStrokes(keyedLines(int(state.range(0))));
  model.setDirty(true);
  desk.zazez->saveSheet();
  // Read before the note: the readings the app would have made of each line.
  const sheets::Sheet saved = desk.zazez->sheets().current();
  const std::string folder = desk.zazez->sheets().store().folder(saved);
  auto written = service::sheet_from_json(*saved.jsonData());
  auto grouped = service::sheet_handwriting(*written, std::nullopt);
  std::vector<core::Writing> read;
  for (const core::writing::Piece& piece : grouped.to_read) read.push_back({piece.keys, "word"});
  platform::coordinatedWrite(service::merge_handwriting(grouped, std::nullopt, read),
                             folder + "/handwriting.json");
  model.setRecognizer(reader);
  addNoteAndWait(state, desk, saved.id);
}
BENCHMARK(AddNoteToAFullSheet)->Arg(99999)->Unit(benchmark::kMillisecond)->Iterations(1);

// A note added by an agent to the sheet of one line of ten million points just opened, as in
// OpenBigStrokeFile: its save's preview holds the interface thread for no longer than the note's
// own drawing.
void AddNoteToOneLongLine(benchmark::State& state) {
  AgentDesk desk;
  const sheets::Uuid id = sheets::Uuid::random();
  const std::string folder = sheets::ZazezFolder::shared()->subfolder("Sheets") + "/2026-01-02 10.00";
  std::filesystem::create_directories(folder);
  const size_t bytes = writeWalkSheet(folder + "/sheet.json", id, state.range(0));
  callTool(state, desk, "open_sheet", core::json::Object{{"sheet", id.to_string()}});
  state.counters["open_ms"] = state.counters["answer_ms"];
  state.counters["stall_ms"] = 0;
  addNoteAndWait(state, desk, id);
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["peak_x"] = peakBytes() / double(bytes);
}
BENCHMARK(AddNoteToOneLongLine)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A sheet.json of `count` keyed ink lines of four points as a generator leaves it: compact, one
// decimal. Its size in bytes.
size_t writeLinesSheet(const std::string& file, const sheets::Uuid& id, int64_t count) {
  std::FILE* out = beginSheet(file, id);
  if (!out) return 0;
  std::mt19937 random(7);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<>(low, high)(random);
  };
  for (int64_t i = 0; i < count; ++i) {
    const double x = uniform(-2000, 3400), y = uniform(-2000, 2800);
    std::fprintf(out, "%s{\"color\":{\"a\":1.0,\"b\":0.6,\"g\":0.3,\"r\":0.2},\"key\":\"%s\",\"points\":[",
                 i ? "," : "", sheets::Uuid::random().to_string().c_str());
    for (int k = 0; k < 4; ++k)
      std::fprintf(out, "%s[%.1f,%.1f]", k ? "," : "", x + 3 * k, y + uniform(-8, 8));
    std::fprintf(out, "],\"size\":1.0,\"tool\":\"pencil\",\"z\":%lld.0}", static_cast<long long>(i));
  }
  return endSheet(out);
}

// The same note added to such a sheet left compact in the workspace and opened by the agent, as the
// outside harness (bench/agent_pings.py) does it, the first save after the opening: the opening's
// answer (`open_ms`) and the note's (`answer_ms`), the interface thread's
// longest hold (`stall_ms`) and all it was held (`held_ms`) until the note's answer, its longest
// hold from then until the save's side work is done (`after_stall_ms`), and the file as read and
// as saved with the note (`read_MB`, `saved_MB`), which keeps the layout it was read in.
void AddNoteToAFullCompactSheet(benchmark::State& state) {
  AgentDesk desk;
  const sheets::Uuid id = sheets::Uuid::random();
  const std::string folder = sheets::ZazezFolder::shared()->subfolder("Sheets") + "/2026-01-02 10.00";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/sheet.json";
  const size_t bytes = writeLinesSheet(file, id, state.range(0));
  double stall = 0, held = 0, after_stall = 0, answer = 0, open = 0, second = 0, third = 0, later_stall = 0;
  for (auto _ : state) {
    callTool(state, desk, "open_sheet", core::json::Object{{"sheet", id.to_string()}});
    open = state.counters["answer_ms"];
    callTool(state, desk, "add_note", core::json::Object{{"text", "A note on a full sheet"}});
    answer = state.counters["answer_ms"];
    stall = state.counters["stall_ms"];
    held = state.counters["held_ms"];
    {
      Stalls after;
      QElapsedTimer clock;
      clock.start();
      auto& store = desk.zazez->sheets().store();
      while ((clock.elapsed() < 200 || store.saving() || store.drawingPreviewAside()) &&
             clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      after_stall = after.longest();
    }
    // The notes after it, each saved on the one before.
    callTool(state, desk, "add_note", core::json::Object{{"text", "A second note"}});
    second = state.counters["answer_ms"];
    later_stall = state.counters["stall_ms"];
    callTool(state, desk, "add_note", core::json::Object{{"text", "A third note"}});
    third = state.counters["answer_ms"];
    later_stall = std::max(later_stall, state.counters["stall_ms"].value);
  }
  state.counters["open_ms"] = open;
  state.counters["answer_ms"] = answer;
  state.counters["stall_ms"] = stall;
  state.counters["held_ms"] = held;
  state.counters["after_stall_ms"] = after_stall;
  state.counters["second_ms"] = second;
  state.counters["third_ms"] = third;
  state.counters["later_stall_ms"] = later_stall;
  state.counters["read_MB"] = double(bytes) / 1e6;
  state.counters["saved_MB"] = double(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(AddNoteToAFullCompactSheet)->Arg(99999)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
