// The fixed table of the engine's subcommands and the usage line built from it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::CommandTable {

using Operation = std::function<void(const std::vector<std::string>&)>;

// In the order the engine lists them; the usage line sorts the words itself.
const std::vector<std::pair<std::string, Operation>>& commands();

// "usage: tavocut <ig|make|…> …" followed by a line feed.
std::string usageLine();

// Runs one engine invocation (arguments without the program name) and returns the exit status;
// the usage line goes to `out`, the error line to `err`.
int dispatch(const std::vector<std::string>& arguments, std::string& out, std::string& err);

}  // namespace tavo::CommandTable
