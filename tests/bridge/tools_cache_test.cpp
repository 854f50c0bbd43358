#include "tools_cache.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/json.h"
#include "support/temp_dir.h"

namespace vantlecor::bridge {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ToolsCacheFile, LoadsOnlyAnObjectWithAToolsArray) {
  test::TempDir dir;
  const fs::path file = dir.path() / "mcp-tools-cache.json";
  struct Case {
    std::string content;
    std::optional<std::string> loaded;  // compact form
  } cases[] = {
      {R"({"tools": []})", R"({"tools":[]})"},
      {"{\"tools\":[{\"name\":\"a\"}],\"more\":1}\n\t \r", R"({"more":1,"tools":[{"name":"a"}]})"},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"\xEF\xBB\xBF{\"tools\":[]}", std::nullopt},
      {"{}", std::nullopt},
      {R"({"tools":null})", std::nullopt},
      {R"({"tools":{}})", std::nullopt},
      {R"([{"tools":[]}])", std::nullopt},
      {R"({"tools":[]} x)", std::nullopt},
      {"{\"tools\":[\"\xFF\"]}", std::nullopt},
      {R"({"tools":[)", std::nullopt},
  };
  for (const auto& c : cases) {
    write(file, c.content);
    auto loaded = load_tools_cache(file);
    EXPECT_EQ(loaded ? std::optional(base::compact(*loaded)) : std::nullopt, c.loaded) << c.content;
  }
  EXPECT_FALSE(load_tools_cache(dir.path() / "missing.json"));
  EXPECT_FALSE(load_tools_cache(dir.path()));  // a folder
  EXPECT_FALSE(fs::exists(dir.path() / "missing.json"));
}

TEST(ToolsCacheFile, StoresChangedResultsOnlyAndCreatesTheFolder) {
  test::TempDir dir;
  const fs::path file = dir.path() / "VantlecorDesktop" / "mcp-tools-cache.json";
  ToolsCache cache(file, std::nullopt);
  EXPECT_FALSE(cache.snapshot());

  for (const char* ignored : {R"({"tools":{}})", R"({"other":[]})", R"([1])", R"("x")"})
    cache.store(Json::parse(ignored));
  EXPECT_FALSE(cache.snapshot());
  EXPECT_FALSE(fs::exists(file.parent_path()));

  cache.store(Json::parse(R"({"tools":[{"name":"a"}],"z":true})"));
  EXPECT_EQ(read(file), R"({"tools":[{"name":"a"}],"z":true})");
  const auto written = fs::last_write_time(file);
  fs::last_write_time(file, written - std::chrono::hours(1));

  cache.store(Json::parse(R"({"z":true,"tools":[{"name":"a"}]})"));  // equal as JSON
  EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1));

  cache.store(Json::parse(R"({"tools":[]})"));
  EXPECT_EQ(read(file), R"({"tools":[]})");
  EXPECT_EQ(base::compact(*cache.snapshot()), R"({"tools":[]})");
  // Nothing but the cache file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(ToolsCacheFile, UnwritableFilesAreLeftAloneButMemoryFollows) {
  test::TempDir dir;
  const fs::path file = dir.path() / "mcp-tools-cache.json";
  write(file, R"({"tools":[]})");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ToolsCache read_only(file, load_tools_cache(file));
  read_only.store(Json::parse(R"({"tools":[1]})"));
  EXPECT_EQ(read(file), R"({"tools":[]})");
  EXPECT_EQ(base::compact(*read_only.snapshot()), R"({"tools":[1]})");

  fs::create_directory(dir.path() / "folder.json");
  ToolsCache folder(dir.path() / "folder.json", std::nullopt);
  folder.store(Json::parse(R"({"tools":[2]})"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.json"));
  EXPECT_EQ(base::compact(*folder.snapshot()), R"({"tools":[2]})");

  ToolsCache nowhere(std::nullopt, std::nullopt);
  nowhere.store(Json::parse(R"({"tools":[3]})"));
  EXPECT_EQ(base::compact(*nowhere.snapshot()), R"({"tools":[3]})");
}

TEST(ToolsCacheFile, ConcurrentWritersInSeveralProcessesNeverMixTheirBytes) {
  test::TempDir dir;
  const fs::path file = dir.path() / "mcp-tools-cache.json";
  std::vector<pid_t> children;
  for (int writer = 0; writer < 4; ++writer) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ToolsCache cache(file, std::nullopt);
      for (int round = 0; round < 50; ++round) {
        // Different lengths, so an interleaved or truncated write would not parse.
        cache.store(Json{{"tools", Json::array({std::string(100 * (writer + 1) + round, 'a' + writer)})}});
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(load_tools_cache(file)) << read(file);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vantlecor::bridge
