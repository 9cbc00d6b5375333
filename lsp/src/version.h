#pragma once
// The product's name, version and command-line texts, as the command line prints them.

#include <array>
#include <string_view>

#include "lsp/src/version_number.h"  // VERSION and VERSION_LINE, generated from CMakeLists.txt

namespace lsp {

inline constexpr std::string_view PRODUCT_NAME = "strumwright-lsp";
static_assert(VERSION_LINE.starts_with(PRODUCT_NAME) && VERSION_LINE.ends_with(VERSION));

/// The environment variable that holds the log filter.
inline constexpr std::string_view LOG_ENV_VAR = "STRUMWRIGHT_LOG";

/// The product name, a space and the version: VERSION_LINE.
[[nodiscard]] std::string_view version_line();

/// The help text, one entry per line, without line feeds. The first line is the usage line.
inline constexpr std::array<std::string_view, 11> HELP_LINES = {
    "Usage: strumwright-lsp [--stdio] [--version] [--help]",
    "",
    "Language Server Protocol server for ChordPro files.",
    "Communicates over stdio (--stdio is accepted but is the default).",
    "",
    "Options:",
    "  --stdio       Use stdio transport (default, accepted as a no-op)",
    "  --version, -V Print version and exit",
    "  --help, -h    Print this help and exit",
    "",
    "Set STRUMWRIGHT_LOG=debug for verbose logging (written to stderr).",
};
static_assert(HELP_LINES[10].substr(4, LOG_ENV_VAR.size()) == LOG_ENV_VAR);

}  // namespace lsp
