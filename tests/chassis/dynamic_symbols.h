// The symbols a shared object defines for the dynamic linker, as `nm -D`
// lists them: what the export tests compare with their own lists.
#pragma once

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct DynamicSymbol {
  std::string type;  // nm's letter: T for code, B or D for data
  std::string name;
};

// Empty when nm cannot be run or fails.
inline std::optional<std::vector<DynamicSymbol>> DefinedDynamicSymbols(const std::string& library) {
  std::FILE* pipe = popen(("nm -D --defined-only " + library).c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<DynamicSymbol> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address;
    DynamicSymbol symbol;
    if (fields >> address >> symbol.type >> symbol.name) symbols.push_back(std::move(symbol));
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return symbols;
}
