#include <gtest/gtest.h>

#include "options.h"
#include "support/build_paths.h"
#include "support/subprocess.h"

namespace vantlecor::bridge {
namespace {

test::SubprocessResult run(std::vector<std::string> args) {
  // Standard input closed at once: a run that gets past the command line ends right away.
  return test::run_subprocess({vantlecor::test::mcp_exe(),
                               std::move(args),
                               {{"VANTLECOR_MCP_TOKEN", "t"}, {"XDG_DATA_HOME", "/nonexistent-bridge-test"}}});
}

const std::string kHelp = std::string(kHelpText) + "\n";

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--client", "-h"}, kHelp},
      {{"--bogus", "--help"}, kHelp},
      {{"--version", "--help"}, kHelp},
      {{"--endpoint", "x", "--help"}, kHelp},
      {{"-V"}, "vantlecor-mcp 0.1.0\n"},
      {{"--version"}, "vantlecor-mcp 0.1.0\n"},
      {{"--bogus", "-V"}, "vantlecor-mcp 0.1.0\n"},
      {{"--client", "-V"}, "vantlecor-mcp 0.1.0\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST(CommandLine, HelpTextIsSeventeenLinesAsWritten) {
  std::string help = kHelpText;
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 16);
  EXPECT_TRUE(help.starts_with(
      "vantlecor-mcp \xE2\x80\x94 bridges an MCP client's stdio to Vantlecor's local vault endpoint\n\nUSAGE:\n"));
  EXPECT_NE(help.find("\n                      Settings \xE2\x86\x92 Connections. Without it, the token is read\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n    --endpoint <url>  Vault MCP endpoint. Default: http://127.0.0.1:52780/mcp\n"),
            std::string::npos);
  EXPECT_TRUE(help.ends_with("\nstdin/stdout and writes diagnostics to stderr."));
}

TEST(CommandLine, UsageErrorsNameTheFirstFaultThenRepeatTheHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--client"}, "--client needs a value"},
      {{"--service"}, "--service needs a value"},
      {{"--client", "a", "--endpoint"}, "--endpoint needs a value"},
      {{"--endpoint=x"}, "unknown option: --endpoint=x"},
      {{"extra"}, "unknown option: extra"},
      {{"--client", "a", "extra"}, "unknown option: extra"},
      {{"--client", "a", "extra", "more"}, "unknown option: extra"},
      {{"--Client", "a"}, "unknown option: --Client"},
      {{"-H"}, "unknown option: -H"},
      {{"-v"}, "unknown option: -v"},
      {{"--HELP"}, "unknown option: --HELP"},
      {{""}, "unknown option: "},
      {{"--bogus", "--client"}, "unknown option: --bogus"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "[vantlecor-mcp] " + c.message + "\n\n" + kHelp) << c.message;
  }
}

TEST(CommandLine, OptionsTakeTheirValuesAsGivenAndTheLastOccurrenceWins) {
  struct Case {
    std::vector<std::string> args;
    std::string endpoint, service;
    std::optional<std::string> client;
  } cases[] = {
      {{}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", std::nullopt},
      {{"--client", "abc"}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", "abc"},
      {{"--client", "a", "--client", "b"}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", "b"},
      {{"--client", "-x"}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", "-x"},
      {{"--client", "--endpoint"}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", "--endpoint"},
      {{"--client", ""}, "http://127.0.0.1:52780/mcp", "VantlecorDesktop", ""},
      {{"--endpoint", " not a url ", "--service", "X"}, " not a url ", "X", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bridge_options(c.args);
    ASSERT_TRUE(std::holds_alternative<BridgeOptions>(parsed));
    const auto& o = std::get<BridgeOptions>(parsed);
    EXPECT_EQ(o.endpoint, c.endpoint);
    EXPECT_EQ(o.service, c.service);
    EXPECT_EQ(o.client, c.client);
  }
}

TEST(CommandLine, NoArgumentsRunsUntilInputEndsAndExitsZero) {
  auto r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vantlecor::bridge
