#pragma once
// The product's name and version, as the command line and the log print them.

#include <string_view>

namespace lsp {

inline constexpr std::string_view PRODUCT_NAME = "strumwright-lsp";
inline constexpr std::string_view VERSION = "0.5.0";

/// "strumwright-lsp 0.5.0"
[[nodiscard]] std::string_view version_line();

}  // namespace lsp
