// The scripted actions on sheets: adding notes and links, making, opening, finding and reading
// sheets, all through the agent's operations so they behave as an agent's edits do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/AgentOperations.h"

namespace shell {

// A sheet as the actions show it.
struct SheetEntity {
  std::string id;
  std::string firstWords;
  double created = 0;  // seconds since 1970
  // The first words, or "Sheet" for a sheet with none.
  std::string title() const { return firstWords.empty() ? "Sheet" : firstWords; }
  // ISO 8601, UTC.
  std::string createdText() const;
  bool operator==(const SheetEntity&) const = default;

  // A missing or mistyped entry falls back; a "created" that is no ISO 8601 date means now.
  static SheetEntity fromSummary(const core::json::Value& summary, double now);
};

struct NotePaper {
  std::string raw, title;
};
const std::vector<NotePaper>& noteColourChoices();

class Shortcuts {
 public:
  // The agent's failure text, or an argument the action can't take, or a sheet id that names none.
  struct Failure {
    std::string text;
    bool badArgument = false;
    bool noSuchSheet = false;
    bool operator==(const Failure&) const = default;
  };
  template <class T>
  using Answer = vova::Result<T, Failure>;

  Shortcuts(AgentOperations& agent, std::function<double()> now);

  template <class T>
  using Then = std::function<void(Answer<T>)>;
  // An empty colour is none; an unknown one fails as invalid. Both answer once the thing is
  // placed, a link after its card filled in.
  void addStickyNote(const std::string& words, const std::string& colour, Then<std::string> done);
  void addLinkToSheet(const std::string& url, Then<void> done);
  Answer<void> newSheet();
  Answer<void> openSheet(const std::string& id);
  Answer<std::vector<SheetEntity>> findSheets(const std::string& query);
  Answer<std::string> sheetText(const std::optional<std::string>& id);
  Answer<std::vector<SheetEntity>> sheetsForIds(const std::vector<std::string>& ids);
  Answer<std::vector<SheetEntity>> suggestedSheets();
  // The same three answered through `done`, later when a big sheet is read aside for them.
  void findSheets(const std::string& query, Then<std::vector<SheetEntity>> done);
  void sheetsForIds(const std::vector<std::string>& ids, Then<std::vector<SheetEntity>> done);
  void suggestedSheets(Then<std::vector<SheetEntity>> done);

 private:
  Answer<std::vector<SheetEntity>> listed(const std::optional<std::string>& query, int64_t limit);
  void listed(const std::optional<std::string>& query, int64_t limit, Then<std::vector<SheetEntity>> done);
  static Answer<std::vector<SheetEntity>> entities(
      AgentOperations::Answer<std::vector<core::json::Value>> list, double now);

  AgentOperations& agent_;
  std::function<double()> now_;
};

}  // namespace shell
