// The 29 tools an agent sees: their names, descriptions, argument schemas and hints, each with the
// handler that reads its arguments and runs the agent's operation. Their texts are the agent's
// only documentation of the application.
#pragma once

#include <vector>

#include "app/agent/Mcp.h"

namespace agent {

class Agent;

// The whole table, in order, built afresh; the schemas several rows share are built once.
std::vector<Tool> toolTable(Agent& agent);

}  // namespace agent
