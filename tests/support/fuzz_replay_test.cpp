// A fuzzer's seed corpus replayed through the same entry, in the ordinary,
// sanitizer and thread-sanitizer builds. Built with the fuzz target; the
// target's CMake gives SEEDS_DIR and MIN_SEEDS (one seed at least per kind
// of input the target tells apart). A seed that crashes or
// trips a sanitizer fails the program; the seed's name is printed first.
// Extra files or directories (crash reproducers) may be given as arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_extra_paths;

std::vector<fs::path> FilesOf(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
  } else if (fs::is_regular_file(path)) {
    files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s\n", file.filename().c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

TEST(FuzzCorpus, EverySeedRunsCleanly) {
  const auto seeds = FilesOf(SEEDS_DIR);
  ASSERT_GE(seeds.size(), size_t(MIN_SEEDS)) << SEEDS_DIR;
  Replay(seeds);
}

TEST(FuzzCorpus, GivenFilesRunCleanly) {
  if (g_extra_paths.empty()) GTEST_SKIP() << "no files given";
  for (const auto& path : g_extra_paths) Replay(FilesOf(path));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  LLVMFuzzerInitialize(&argc, &argv);
  g_extra_paths.assign(argv + 1, argv + argc);
  return RUN_ALL_TESTS();
}
