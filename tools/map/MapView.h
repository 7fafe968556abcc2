// map view: see MapTool.cpp.
#pragma once

#include <string>
#include <vector>

// args as typed after the tool's name (args[0] is "view"). The exit code, or -1 for a usage
// error.
int MapViewRun(const std::vector<std::string>& args, bool force);
