#pragma once
// The process-wide log on standard error. One line per event: the UTC time with microseconds, the
// level right-aligned to five characters, the target and the message. Only the connection layer
// writes to it; handlers talk to the editor over the protocol instead.
//
// The filter is a comma-separated list of directives, each a bare level ("debug") or a target, "="
// and a level ("strumwright_lsp::connection=trace"). A target directive applies to every target
// that starts with it; the longest one wins; targets without one use the bare level, else "info".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

namespace lsp::log {

/// The target of every event the connection records.
inline constexpr std::string_view CONNECTION_TARGET = "strumwright_lsp::connection";

struct Directive {
  std::string target;  ///< empty for a bare level
  spdlog::level::level_enum level = spdlog::level::info;
};

/// Parses a filter; nullopt when any directive is malformed. Empty directives are skipped.
[[nodiscard]] std::optional<std::vector<Directive>> parse_filter(std::string_view text);

/// The level of one target under a filter.
[[nodiscard]] spdlog::level::level_enum level_for(const std::vector<Directive>& filter,
                                                  std::string_view target);

/// The line layout; with `color`, the level is coloured and the time and target are dimmed.
[[nodiscard]] std::unique_ptr<spdlog::formatter> make_formatter(bool color);

/// Installs the process-wide log on standard error. `filter` is the environment variable's value
/// (nullopt when unset; anything unparsable means "info"). Returns false when a log is installed
/// already.
[[nodiscard]] bool install(const std::optional<std::string>& filter, bool color);

/// Installs the log with another sink (tests). Returns false when a log is installed already.
[[nodiscard]] bool install_with_sink(spdlog::sink_ptr sink, spdlog::level::level_enum level);

/// The connection's logger. Writes nothing until a log is installed.
[[nodiscard]] spdlog::logger& connection();

}  // namespace lsp::log
