// The symbols a shared object defines for the dynamic linker, as `nm -D`
// lists them, and the check every export test makes with its own lists:
// each name resolves, and the part of the table the test speaks for holds
// exactly its names.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Clang's AddressSanitizer counts the red zone after an instrumented global
// into the size of its symbol; GCC's leaves the size alone.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kGlobalsCarryRedzones = true;
#else
constexpr bool kGlobalsCarryRedzones = false;
#endif
#else
constexpr bool kGlobalsCarryRedzones = false;
#endif

struct DynamicSymbol {
  std::string type;  // nm's letter: T for code, B or D for data
  std::string name;
  size_t size = 0;   // 0 where nm gives none
};

// Empty when nm cannot be run or fails. The sanitizers' own markers of
// instrumented globals are not exports and are left out.
inline std::optional<std::vector<DynamicSymbol>> DefinedDynamicSymbols(const std::string& library) {
  std::FILE* pipe = popen(("nm -D -S --defined-only " + library).c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<DynamicSymbol> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    DynamicSymbol symbol;
    if (words.size() == 4) {  // address, size, type, name
      symbol = {words[2], words[3], std::stoul(words[1], nullptr, 16)};
    } else if (words.size() == 3) {  // a symbol without a size
      symbol = {words[1], words[2], 0};
    } else {
      continue;
    }
    if (symbol.name.rfind("__odr_asan", 0) == 0 || symbol.name.rfind("__asan", 0) == 0) continue;
    symbols.push_back(std::move(symbol));
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return symbols;
}

inline bool IsDataSymbol(const DynamicSymbol& symbol) { return symbol.type == "B" || symbol.type == "D"; }

// What one export test expects of the library.
struct ExpectedExports {
  std::set<std::string> functions;    // resolve, defined as code
  std::map<std::string, size_t> data;  // resolve, defined as data; of this size unless 0
  std::vector<std::string> absent;     // do not resolve
  // The names the test speaks for: among them the library defines exactly
  // `functions` and `data`, each once.
  std::function<bool(const std::string&)> covers;
};

// Every function and data name resolves, no absent name does.
inline void ExpectResolvable(const std::string& library, const ExpectedExports& expected) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const auto& name : expected.functions) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  for (const auto& [name, size] : expected.data) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  for (const auto& name : expected.absent) EXPECT_EQ(dlsym(handle, name.c_str()), nullptr) << name;
  dlclose(handle);
}

// The covered part of the dynamic symbol table is exactly the expected names,
// functions as code and data as data of their size.
inline void ExpectDefinedExactly(const std::string& library, const ExpectedExports& expected) {
  const auto symbols = DefinedDynamicSymbols(library);
  ASSERT_TRUE(symbols) << "nm failed";
  std::set<std::string> seen;
  for (const DynamicSymbol& symbol : *symbols) {
    if (!expected.covers(symbol.name)) continue;
    EXPECT_TRUE(seen.insert(symbol.name).second) << symbol.name << " is defined twice";
    if (expected.functions.count(symbol.name)) {
      EXPECT_EQ(symbol.type, "T") << symbol.name << " is not code";
    } else if (const auto data = expected.data.find(symbol.name); data != expected.data.end()) {
      EXPECT_TRUE(IsDataSymbol(symbol)) << symbol.name << " is not data";
      if (data->second) {
        if (kGlobalsCarryRedzones) {
          EXPECT_GE(symbol.size, data->second) << symbol.name;
        } else {
          EXPECT_EQ(symbol.size, data->second) << symbol.name;
        }
      }
    } else {
      ADD_FAILURE() << "unexpected export " << symbol.name;
    }
  }
  for (const auto& name : expected.functions) EXPECT_TRUE(seen.count(name)) << name << " is not defined";
  for (const auto& [name, size] : expected.data) EXPECT_TRUE(seen.count(name)) << name << " is not defined";
}

inline void ExpectExports(const std::string& library, const ExpectedExports& expected) {
  ExpectResolvable(library, expected);
  ExpectDefinedExactly(library, expected);
}

// "Zy_" + model + "_" + each operation.
template <class Operations>
void InsertModelNames(std::set<std::string>& names, const std::string& model, const Operations& operations) {
  for (const char* op : operations) names.insert("Zy_" + model + "_" + op);
}

inline void InsertModelNames(std::set<std::string>& names, const std::string& model,
                             std::initializer_list<const char*> operations) {
  InsertModelNames<std::initializer_list<const char*>>(names, model, operations);
}

inline bool StartsWith(const std::string& name, const std::string& prefix) { return name.rfind(prefix, 0) == 0; }
