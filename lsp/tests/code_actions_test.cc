/*
 * Tests the code-action layer directly, with no server process in between. warning_diagnostics
 * turns a text's warnings into LSP diagnostics in UTF-16 or UTF-8 positions, code_actions answers
 * a CodeActionParams with quick fixes, transpositions and chord-sheet conversion, and from_json
 * reads those params. The helpers build a request for one fixed URI, pick an action by title and
 * apply its WorkspaceEdit to the original text, so each test compares whole texts. The last test
 * checks that warnings leave each fuzz-corpus file's parse errors as they are.
 */
#include "lsp/src/code_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "chordpro/src/parser.h"
#include "chordpro/src/warnings.h"

namespace lsp {
namespace {

namespace json = boost::json;

// Every request names this URI, and applied reads edits only under this key, so an action whose
// changes use another URI fails at the lookup.
constexpr std::string_view URI = "file:///songs/a.cho";

// The selection and context diagnostics come from the caller, and `only` is left as
// default-constructed.
CodeActionParams request(Range range, std::vector<json::value> diagnostics = {}) {
  CodeActionParams params;
  params.text_document.uri = std::get<Uri>(Uri::parse(URI));
  params.range = range;
  params.diagnostics = std::move(diagnostics);
  return params;
}

Range lines(std::uint32_t first, std::uint32_t after_last) {
  return Range{{first, 0}, {after_last, 0}};
}

// The action titled `title`, or null.
const json::object* find(const json::array& actions, std::string_view title) {
  // This returns the first action with that title, as a pointer into `actions`, which must outlive
  // it.
  for (const json::value& action : actions) {
    if (action.at("title").as_string() == title) return &action.as_object();
  }
  return nullptr;
}

// `text` with the action's edits applied (positions read in UTF-16).
std::string applied(std::string_view text, const json::object& action) {
  const json::array& edits = action.at("edit").at("changes").at(URI).as_array();
  // The true flag matches the UTF-16 positions that the tests ask warning_diagnostics and
  // code_actions for.
  const convert::BytePositions positions(text, true);
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> list;
  for (const json::value& edit : edits) {
    const json::value& range = edit.at("range");
    const auto at = [&](const char* end) {
      return positions.byte_of(Position{range.at(end).at("line").to_number<std::uint32_t>(),
                                        range.at(end).at("character").to_number<std::uint32_t>()});
    };
    list.push_back(Edit{at("start"), at("end"), std::string(edit.at("newText").as_string())});
  }
  // Sorting by start, descending, replaces the later edits first, so each earlier edit's byte
  // offsets still point into the unchanged prefix.
  std::sort(list.begin(), list.end(),
            [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out(text);
  for (const Edit& e : list) {
    EXPECT_LE(e.begin, e.end);
    out.replace(e.begin, e.end - e.begin, e.text);
  }
  return out;
}

TEST(WarningDiagnostics, AreWarningsWithCodeSourceAndPositionsInTheNegotiatedEncoding) {
  const std::string text = "{title: T}\r\n\xC3\xA9\xF0\x9F\x8E\xB8 [Hm7]la\n";
  const json::array utf16 = warning_diagnostics(text, true);
  ASSERT_EQ(utf16.size(), 1u);
  EXPECT_EQ(
      json::serialize(utf16[0]),
      R"({"range":{"start":{"line":1,"character":5},"end":{"line":1,"character":8}},"severity":2,)"
      R"("code":"unrecognized-chord","source":"strumwright","message":"unrecognized chord `Hm7`"})");
  const json::array utf8 = warning_diagnostics(text, false);
  ASSERT_EQ(utf8.size(), 1u);
  EXPECT_EQ(json::serialize(utf8[0].at("range")),
            R"({"start":{"line":1,"character":8},"end":{"line":1,"character":11}})");
  // A titled song whose only chord is recognized gives no warnings.
  EXPECT_TRUE(warning_diagnostics("{title: T}\n[C]la\n", true).empty());
}

TEST(CodeActions, QuickFixesApplyAndCarryTheirDiagnostic) {
  const std::string text = "{tilte: Song}\n{soc}\n[C]la\n\n{sov}\nla\n{eov}\n{qqqqqq}\n";
  // diagnostics[0] is the `tilte` warning, which the rename's diagnostics are compared with below.
  const json::array diagnostics = warning_diagnostics(text, true);
  // The unknown directive with a suggestion, the unclosed chorus, the one without a suggestion,
  // and no title: four warnings, two with a fix.
  ASSERT_EQ(diagnostics.size(), 4u);
  // lines(0, 8) selects all eight lines, so every warning's range lies inside the selection.
  const json::array actions = code_actions(
      text, request(lines(0, 8), std::vector<json::value>(diagnostics.begin(), diagnostics.end())),
      true);

  const json::object* rename = find(actions, "Change to `title`");
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->at("kind"), "quickfix");
  EXPECT_EQ(rename->at("isPreferred"), true);
  EXPECT_EQ(rename->at("diagnostics"), json::array{diagnostics[0]});
  // Only the directive name changes; {soc}, the unknown {qqqqqq} and the missing end of chorus are
  // left as written.
  EXPECT_EQ(applied(text, *rename), "{title: Song}\n{soc}\n[C]la\n\n{sov}\nla\n{eov}\n{qqqqqq}\n");

  const json::object* close = find(actions, "Insert `{end_of_chorus}`");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->at("kind"), "quickfix");
  EXPECT_EQ(close->at("diagnostics").as_array().size(), 1u);
  EXPECT_EQ(close->at("diagnostics").at(0).at("code"), "unclosed-section");
  // The closing directive goes right after the chorus's last lyric line, before the blank line
  // that precedes {sov}.
  EXPECT_EQ(applied(text, *close),
            "{tilte: Song}\n{soc}\n[C]la\n{end_of_chorus}\n\n{sov}\nla\n{eov}\n{qqqqqq}\n");

  std::size_t quickfixes = 0;
  for (const json::value& action : actions) quickfixes += action.at("kind") == "quickfix";
  // The unknown {qqqqqq} and the missing title get no fix, so the two above are the only quick
  // fixes.
  EXPECT_EQ(quickfixes, 2u);

  // A diagnostic that no longer matches the text, or comes from elsewhere, gets no fix.
  json::value stale = diagnostics[0];
  stale.at("range").at("end").at("character") = 3;
  json::value foreign = diagnostics[0];
  foreign.at("source") = "other";
  const json::array none =
      code_actions(text, request(lines(0, 0), {stale, foreign, json::value(3)}), true);
  for (const json::value& action : none) EXPECT_NE(action.at("kind"), "quickfix");
}

TEST(CodeActions, TransposeTheSelectionOrTheSongAtTheCursor) {
  struct Case {
    std::string_view text;
    Range range;
    std::string_view up;
    std::string_view down;
  };
  const Case cases[] = {
      // No key: accidentals kept, naturals on black keys take sharps (tied).
      {"{title: T}\n[C]la [Am]la [G/B]\n", Range{{1, 0}, {1, 0}},
       "{title: T}\n[C#]la [A#m]la [G#/C]\n", "{title: T}\n[B]la [G#m]la [F#/A#]\n"},
      // A key moves and spells the chords.
      {"{title: T}\n{key: G}\n[G]la [D/F#]la\n", Range{{0, 0}, {0, 0}},
       "{title: T}\n{key: Ab}\n[Ab]la [Eb/G]la\n", "{title: T}\n{key: F#}\n[F#]la [C#/F]la\n"},
      // A selection moves only what it holds.
      {"{title: T}\n[C]la\n[D]la\n", Range{{2, 0}, {2, 3}}, "{title: T}\n[C]la\n[D#]la\n",
       "{title: T}\n[C]la\n[C#]la\n"},
      // An empty selection moves the song holding the cursor, not the others.
      {"{title: A}\n[C]a\n{new_song}\n{title: B}\n[E]b\n", Range{{4, 1}, {4, 1}},
       "{title: A}\n[C]a\n{new_song}\n{title: B}\n[F]b\n",
       "{title: A}\n[C]a\n{new_song}\n{title: B}\n[D#]b\n"},
  };
  // Each case expects both directions to be offered and checks the text each one gives.
  for (const Case& c : cases) {
    const json::array actions = code_actions(c.text, request(c.range), true);
    const json::object* up = find(actions, "Transpose up a semitone");
    const json::object* down = find(actions, "Transpose down a semitone");
    ASSERT_NE(up, nullptr) << c.text;
    ASSERT_NE(down, nullptr) << c.text;
    EXPECT_EQ(up->at("kind"), "refactor.rewrite");
    EXPECT_EQ(applied(c.text, *up), c.up) << c.text;
    EXPECT_EQ(applied(c.text, *down), c.down) << c.text;
  }
  // Nothing to move, nothing offered.
  EXPECT_TRUE(code_actions("{title: T}\nla\n", request(lines(0, 2)), true).empty());
}

TEST(CodeActions, ConvertTheSelectedLinesOfAChordSheet) {
  const std::string text = "{title: T}\nC       G\nHello world\nC\n";
  // From inside the chord line to the start of the last line: the two lines only.
  const json::array actions = code_actions(text, request(Range{{1, 3}, {3, 0}}), true);
  const json::object* convert = find(actions, "Convert chord sheet to ChordPro");
  ASSERT_NE(convert, nullptr);
  EXPECT_EQ(convert->at("kind"), "refactor.rewrite");
  EXPECT_EQ(applied(text, *convert), "{title: T}\n[C]Hello wo[G]rld\nC\n");
  // An empty selection, or lines with nothing to convert, get no conversion.
  EXPECT_EQ(find(code_actions(text, request(Range{{1, 0}, {1, 0}}), true),
                 "Convert chord sheet to ChordPro"),
            nullptr);
  // lines(0, 1) selects only the title directive, which holds no chord sheet.
  EXPECT_EQ(find(code_actions(text, request(lines(0, 1)), true), "Convert chord sheet to ChordPro"),
            nullptr);
}

TEST(CodeActions, OnlyTheKindsAskedFor) {
  const std::string text = "{tilte: T}\nC       G\nHello world\n";
  const json::array diagnostics = warning_diagnostics(text, true);
  CodeActionParams params =
      request(lines(0, 3), std::vector<json::value>(diagnostics.begin(), diagnostics.end()));
  // With only quick fixes asked for, just the `tilte` rename remains. The chord line's conversion
  // and the transposition are refactors, and the missing title has no fix.
  params.only = std::vector<std::string>{"quickfix"};
  json::array actions = code_actions(text, params, true);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].at("kind"), "quickfix");
  // "refactor" is expected to match by prefix, so the refactor.rewrite actions are kept and the
  // quick fix is dropped.
  params.only = std::vector<std::string>{"refactor"};
  actions = code_actions(text, params, true);
  ASSERT_FALSE(actions.empty());
  for (const json::value& action : actions) EXPECT_EQ(action.at("kind"), "refactor.rewrite");
}

TEST(CodeActionParams, ReadsWhatItUsesAndIgnoresTheRest) {
  CodeActionParams params;
  std::string error;
  // The document version, triggerKind and the top-level "extra" field must be ignored rather than
  // rejected.
  ASSERT_TRUE(from_json(json::parse(R"({"textDocument":{"uri":"file:///a.cho","version":3},
      "range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},
      "context":{"diagnostics":[{"message":"x"}],"only":["quickfix"],"triggerKind":1},"extra":true})"),
                        params, error))
      << error;
  EXPECT_EQ(params.text_document.uri.text, "file:///a.cho");
  EXPECT_EQ(params.range.end.character, 4u);
  EXPECT_EQ(params.diagnostics.size(), 1u);
  EXPECT_EQ(params.only, std::vector<std::string>{"quickfix"});
  // The same params object is reused, so the empty diagnostics and unset `only` show that fields
  // absent from the JSON are reset rather than kept from the previous parse.
  ASSERT_TRUE(from_json(json::parse(R"({"textDocument":{"uri":"file:///a.cho"},
      "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}})"),
                        params, error));
  EXPECT_TRUE(params.diagnostics.empty());
  EXPECT_FALSE(params.only);

  struct Bad {
    std::string_view json;
    std::string_view error;
  };
  // Each message names what was found and what was expected, and nested failures add a dotted path
  // such as `range.start.line`.
  const Bad bad[] = {
      {R"([])", "invalid type: an array, expected an object"},
      {R"({"range":{}})", "missing field `textDocument`"},
      {R"({"textDocument":{"uri":"file:///a"}})", "missing field `range`"},
      {R"({"textDocument":{"uri":"file:///a"},"range":{"start":{"line":-1,"character":0},"end":{}}})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at `range.start.line`"},
      {R"({"textDocument":{"uri":"file:///a"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"context":{"only":[1]}})",
       "invalid type: an integer, expected a string at `context.only`"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(from_json(json::parse(b.json), params, error)) << b.json;
    EXPECT_EQ(error, b.error);
  }
}

// Warnings never change the errors: every file of the fuzz corpora reads with the same errors,
// in the same order, and its warnings and fixes lie inside it.
TEST(WarningDiagnostics, LeaveTheErrorsOfTheFuzzCorporaAsTheyAre) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(STRUMWRIGHT_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    // Files are read in binary mode, so their bytes, including any invalid UTF-8 or CR, reach the
    // checker unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // check_document gives errors and warnings together; its errors must equal, in order, those of
    // collect_parse_errors on its own.
    const chordpro::CheckedDocument checked = chordpro::check_document(text);
    EXPECT_EQ(checked.errors, chordpro::collect_parse_errors(text)) << entry.path();
    for (const chordpro::Warning& w : checked.warnings) {
      // Warning ranges are byte offsets, so each must be ordered and end no later than the text's
      // size.
      EXPECT_LE(w.range.begin, w.range.end);
      EXPECT_LE(w.range.end, text.size());
    }
    ++files;
  }
  // Requiring more than ten files keeps an empty or wrong corpus directory from passing without
  // checking anything.
  EXPECT_GT(files, 10u);
}

}  // namespace
}  // namespace lsp
