// Warnings and code actions on arbitrary bytes: no crash; the errors are exactly those read
// without warnings, in the same order; every warning, fix and edit lies inside the document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "chordpro/src/parser.h"
#include "chordpro/src/transpose.h"
#include "chordpro/src/warnings.h"
#include "fuzz/check.h"
#include "lsp/src/code_actions.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first four bytes, when there are enough, pick the selection; the rest is the document.
  std::uint32_t pick[4] = {0, 0, 0, 0};
  if (size >= 4) {
    for (int i = 0; i < 4; ++i) pick[i] = data[i] % 16;
    data += 4;
    size -= 4;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const chordpro::CheckedDocument checked = chordpro::check_document(text);
  check(checked.errors == chordpro::collect_parse_errors(text));
  for (const chordpro::Warning& w : checked.warnings) {
    check(w.range.begin <= w.range.end && w.range.end <= text.size());
    check(!w.code.empty() && !w.message.empty());
    if (w.fix) {
      check(w.fix->begin <= w.fix->end && w.fix->end <= text.size());
      (void)chordpro::apply_replacements(text, {*w.fix});
    }
  }

  for (const bool utf16 : {true, false}) {
    const boost::json::array diagnostics = lsp::warning_diagnostics(text, utf16);
    check(diagnostics.size() == checked.warnings.size());
    lsp::CodeActionParams params;
    params.text_document.uri = std::get<lsp::Uri>(lsp::Uri::parse("file:///fuzz.cho"));
    params.range = lsp::Range{{pick[0], pick[1]}, {pick[2], pick[3]}};
    params.diagnostics.assign(diagnostics.begin(), diagnostics.end());
    const lsp::convert::BytePositions positions(text, utf16);
    for (const boost::json::value& action : lsp::code_actions(text, params, utf16)) {
      for (const boost::json::value& edit :
           action.at("edit").at("changes").at("file:///fuzz.cho").as_array()) {
        const boost::json::value& range = edit.at("range");
        const auto byte = [&](const char* end) {
          return positions.byte_of(
              lsp::Position{range.at(end).at("line").to_number<std::uint32_t>(),
                            range.at(end).at("character").to_number<std::uint32_t>()});
        };
        check(byte("start") <= byte("end") && byte("end") <= text.size());
      }
    }
  }
  return 0;
}
