// Formatter on arbitrary bytes: formatting formatted text changes nothing; the output is empty
// or ends with one line feed, holds no carriage return, no trailing whitespace and no two blank
// lines in a row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chordpro/src/formatter.h"
#include "chordpro/src/text.h"
#include "fuzz/check.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string once = chordpro::format_document(input);
  check(once.find('\r') == std::string::npos);
  if (!once.empty()) {
    check(once.back() == '\n');
    check(once.size() < 2 || once[once.size() - 2] != '\n');  // no blank line at the end
  }
  bool previous_blank = false;
  for (std::size_t start = 0; start < once.size();) {
    const std::size_t end = once.find('\n', start);
    const std::string_view line(once.data() + start, end - start);
    check(chordpro::text::trim_end(line) == line);
    check(!(line.empty() && previous_blank));
    previous_blank = line.empty();
    start = end + 1;
  }
  const std::string twice = chordpro::format_document(once);
  check(twice == once);
  return 0;
}
