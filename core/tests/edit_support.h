// A small sheet for the edit tests: two things in a group nested in another group, a loose note,
// a picture in the outer group, a filled ink stroke, three pins and one thread.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/doc/sheet_model.h"

namespace core::edit::testing {

inline Uuid id(const char* text) { return *Uuid::parse(text); }

inline const Uuid kA = id("0A000000-0000-4000-8000-000000000001");   // ink in G1
inline const Uuid kB = id("0B000000-0000-4000-8000-000000000002");   // ink in G1
inline const Uuid kC = id("0C000000-0000-4000-8000-000000000003");   // note
inline const Uuid kD = id("0D000000-0000-4000-8000-000000000004");   // picture in G2
inline const Uuid kE = id("0E000000-0000-4000-8000-000000000005");   // filled ink
inline const Uuid kG1 = id("61000000-0000-4000-8000-000000000001");  // inside G2
inline const Uuid kG2 = id("62000000-0000-4000-8000-000000000002");
inline const Uuid kP1 = id("71000000-0000-4000-8000-000000000001");  // on A, coloured
inline const Uuid kP2 = id("72000000-0000-4000-8000-000000000002");  // on C
inline const Uuid kP3 = id("73000000-0000-4000-8000-000000000003");  // on E
inline const Uuid kT1 = id("81000000-0000-4000-8000-000000000001");  // P1 to P2
inline const Rgba kBlack{0, 0, 0, 1};
inline const Rgba kRed{1, 0, 0, 1};

inline std::string text(const Uuid& id) { return id.to_string(); }

inline doc::CoreNode ink(const Uuid& id, std::optional<Uuid> group, std::optional<std::string> fill = {}) {
  return {id, 10, 20, group, doc::Stroke{"pencil", kBlack, {{0, 0}, {5, 5}}, {}, 2, {}, doc::Ink{fill, {}}}};
}

inline doc::CoreSheet fixture() {
  doc::CoreSheet s;
  s.id = id("5EE70000-0000-4000-8000-000000000000");
  s.nodes = {
      ink(kA, kG1),
      ink(kB, kG1),
      {kC, 0, 0, {}, doc::Stroke{"pen", kBlack, {{0, 0}}, {}, {}, {}, doc::Note{{}, kRed, 100, 80, {}, {}}}},
      {kD, 50, 50, kG2, doc::Picture{40, 30, "a.png", {}, {}, {}, {}}},
      ink(kE, {}, "hatch")};
  s.pins = {{kP1, kA, {0.5, 0.5}, kRed}, {kP2, kC, {0.1, 0.1}, {}}, {kP3, kE, {0.2, 0.2}, {}}};
  s.threads = {{kT1, kP1, kP2, kBlack, {}, {}}};
  s.group_parents = {{kG1, kG2}};
  return s;
}

inline std::vector<Uuid> order(const doc::CoreSheet& s) {
  std::vector<Uuid> ids;
  for (const auto& n : s.nodes) ids.push_back(n.id);
  return ids;
}

inline const doc::CoreNode& node(const doc::CoreSheet& s, const Uuid& id) {
  for (const auto& n : s.nodes) {
    if (n.id == id) return n;
  }
  throw std::runtime_error("no node " + id.to_string());
}

}  // namespace core::edit::testing
