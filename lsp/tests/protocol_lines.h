#pragma once
// A test's own reading of a text's lines, written apart from the server's line tables so that it
// can check them: lines end at "\n", "\r\n" and a lone "\r", as the protocol splits them.

#include <cstddef>
#include <string_view>
#include <vector>

namespace lsp::testing {

inline std::vector<std::string_view> split_protocol_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace lsp::testing
