// The application's version and build: the project's version, and the commit it was built from
// (the version again when built outside a checkout). Every part that reports them reads them here.
#pragma once

#include <string>

namespace shell {

struct BuiltVersion {
  const char* version;
  const char* build;
};
// What the build wrote; linked into the application (and the tests that check it), not the layers.
BuiltVersion builtVersion();

// Puts them on the application: its applicationVersion, and the build beside it.
void stampVersion(const BuiltVersion& built);
// The stamped version and build, "" before a stamp.
std::string appVersion();
std::string appBuild();

}  // namespace shell
