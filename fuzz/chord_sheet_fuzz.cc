// Chord-sheet conversion on arbitrary bytes: no crash; every character of the lines that are
// not chord lines or section headers is in the output, in order (inserted chords, escapes and
// section directives come in between); converting the output again changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chordpro/src/chord_sheet.h"
#include "fuzz/check.h"

namespace {

using fuzz::check;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = chordpro::chord_sheet_to_chordpro(text);

  // The bytes that must survive: those of every line that is neither a chord line nor a header.
  std::string kept;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!chordpro::is_chord_line(line) && !chordpro::read_section_header(line)) {
      for (const char c : line) {
        if (!is_space(c)) kept += c;
      }
    }
    start = end + 1;
  }
  std::size_t found = 0;
  for (const char c : out) {
    if (found < kept.size() && c == kept[found]) ++found;
  }
  check(found == kept.size());

  check(chordpro::chord_sheet_to_chordpro(out) == out);
  return 0;
}
