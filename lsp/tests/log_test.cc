// The log filter and the line layout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include <spdlog/details/log_msg.h>

#include "lsp/src/log.h"

namespace lsp::log {
namespace {

using spdlog::level::level_enum;

// The cases show that an empty filter gives info and a trailing comma is accepted. A more specific
// connection target wins over its parent in either order, and a target of another crate leaves the
// connection level at info.
TEST(LogFilter, ParsesLevelsAndTargets) {
  struct Case {
    std::string filter;
    std::optional<level_enum> connection;  // nullopt: the filter does not parse
  };
  const std::vector<Case> cases = {
      {"debug", spdlog::level::debug},
      {"TRACE", spdlog::level::trace},
      {" warn ", spdlog::level::warn},
      {"", spdlog::level::info},
      {"error,", spdlog::level::err},
      {"off", spdlog::level::off},
      {"strumwright_lsp=trace", spdlog::level::trace},
      {"strumwright_lsp=debug,strumwright_lsp::connection=error", spdlog::level::err},
      {"strumwright_lsp::connection=error,strumwright_lsp=debug", spdlog::level::err},
      {"debug,other_crate=trace", spdlog::level::debug},
      {"other_crate=trace", spdlog::level::info},
      {"verbose", std::nullopt},
      {"debug,nonsense", std::nullopt},
      {"=debug", std::nullopt},
      {"strumwright_lsp=", std::nullopt},
      {"strumwright lsp=info", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto filter = parse_filter(c.filter);
    // Parse success must match whether a level is expected, so an unexpected success or failure
    // stops this case before level_for is asked.
    ASSERT_EQ(filter.has_value(), c.connection.has_value()) << c.filter;
    if (filter) {
      EXPECT_EQ(level_for(*filter, CONNECTION_TARGET), *c.connection) << c.filter;
    }
  }
}

// Formats one message for the connection target through the formatter the server installs, and
// returns the whole line with its trailing newline.
std::string format(bool color, level_enum level, std::string_view text) {
  auto formatter = make_formatter(color);
  const spdlog::details::log_msg msg(CONNECTION_TARGET, level, text);
  spdlog::memory_buf_t out;
  formatter->format(msg, out);
  return std::string(out.data(), out.size());
}

TEST(LogLayout, UtcMicrosecondsRightAlignedLevelTargetMessage) {
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO strumwright_lsp::connection: hello\n)");
  EXPECT_TRUE(std::regex_match(format(false, spdlog::level::info, "hello"), line))
      << format(false, spdlog::level::info, "hello");
  const std::vector<std::pair<level_enum, std::string>> levels = {
      {spdlog::level::trace, "TRACE"}, {spdlog::level::debug, "DEBUG"},
      {spdlog::level::info, " INFO"},  {spdlog::level::warn, " WARN"},
      {spdlog::level::err, "ERROR"},
  };
  for (const auto& [level, name] : levels) {
    // The timestamp fills 27 characters: 19 for the date and time, 7 for the dot and six digits,
    // and 1 for Z. One space follows, so the level starts at offset 28, padded on the left to five
    // characters.
    EXPECT_EQ(format(false, level, "m").substr(28, 5), name);
  }
  // With colour the level is painted by the sink and the time and target are dimmed.
  const std::string colored = format(true, spdlog::level::warn, "m");
  // The dim escape opens the line, so the timestamp is dimmed.
  EXPECT_EQ(colored.substr(0, 4), "\x1b[2m");
  EXPECT_THAT(colored, ::testing::HasSubstr("\x1b[2mstrumwright_lsp::connection:\x1b[0m m\n"));
}

}  // namespace
}  // namespace lsp::log
