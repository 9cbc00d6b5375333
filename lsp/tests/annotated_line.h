#pragma once
// A line with a cursor marker, as completion and hover tests write them: "{ti^" is the line
// "{ti" with the cursor after "i". The marker is the only "^" in the text.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chordpro/src/utf8.h"
#include "lsp/src/encoding.h"

namespace lsp::testing {

struct AnnotatedLine {
  std::string line;
  std::size_t cursor = 0;  // character index of the marker

  explicit AnnotatedLine(std::string_view annotated) {
    const std::size_t marker = annotated.find('^');
    assert(marker != std::string_view::npos &&
           annotated.find('^', marker + 1) == std::string_view::npos);
    line = std::string(annotated.substr(0, marker)) + std::string(annotated.substr(marker + 1));
    cursor = chordpro::utf8::char_count(annotated.substr(0, marker));
  }

  /// The protocol offset of the cursor in the given encoding.
  [[nodiscard]] std::uint32_t character(bool utf16) const {
    return encoding::char_idx_to_lsp_char(line, cursor, utf16);
  }
};

}  // namespace lsp::testing
