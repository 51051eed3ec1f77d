// Saving references into the Zotero desktop application through its connector: the collections it
// offers with the one selected, and one save session filed into a target with tags. And the map of
// Zotero's item types with the symbol shown for each.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/zotero/Zotero.h"
#include "core/json/value.h"

namespace zotero {

struct Target {
  std::string id;
  std::string name;
  int level = 0;
  bool operator==(const Target&) const = default;
};
struct Targets {
  std::vector<Target> list;
  std::optional<std::string> selected;  // "C12" for a collection, "L1" for a library
};

class Connector {
 public:
  explicit Connector(Client& client) : client_(client) {}
  // One connector request; answers the body of a 2xx answer.
  void post(const std::string& path, const core::json::Object& body,
            std::function<void(Result<QByteArray>)> done);
  void selectedCollection(std::function<void(Result<Targets>)> done);
  // Saves the items in one session, then files it into `target` with `tags` when either is given.
  void save(std::vector<core::json::Object> items, const std::optional<std::string>& target,
            const std::vector<std::string>& tags, std::function<void(std::optional<Problem>)> done);

 private:
  Client& client_;
};

// The targets of a getSelectedCollection answer; none for an answer that is no object.
std::optional<Targets> readTargets(const QByteArray& answer);

struct Kind {
  std::string name;
  std::string symbol;
  std::string csl;
  std::vector<std::string> fields;
  std::map<std::string, std::string> own;
  std::map<std::string, std::string> base;
  std::vector<std::string> roles;
  // The type's name for a base field: its own one, else the field itself when the type has it.
  std::optional<std::string> ownName(const std::string& field) const;
};
const std::map<std::string, Kind>& kinds();
const Kind* kind(const std::string& type);
// The symbol name shown for an item type; "doc.text" for a type the table lacks.
std::string symbolOf(const std::string& type);

}  // namespace zotero
