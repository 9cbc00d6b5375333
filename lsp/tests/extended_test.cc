// The extended features through the built server: the switch in initialize, the answers that stay
// byte for byte what they were without it, and each feature it turns on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "lsp/src/version_number.h"
#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LspProcess;
using ::testing::Not;
using testing::notification;
using testing::request;

using Env = std::map<std::string, std::optional<std::string>>;
const Env PLAIN_LOG = {{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", std::nullopt}};
constexpr std::string_view URI = "file:///tmp/song.cho";

// The answer to initialize without the extended features, the standard one.
constexpr std::string_view STANDARD_CAPABILITIES =
    R"("textDocumentSync":1,"completionProvider":{"triggerCharacters":["{","["]},"hoverProvider":true,)"
    R"("documentFormattingProvider":true)";

json::value initialize_params(bool utf8, std::optional<json::value> options) {
  json::array encodings{"utf-16"};
  if (utf8) encodings.push_back("utf-8");
  json::object params{
      {"processId", nullptr},
      {"capabilities", json::object{{"general", json::object{{"positionEncodings", encodings}}}}}};
  if (options) params["initializationOptions"] = *options;
  return params;
}

json::value extended_on() { return json::object{{"extendedFeatures", true}}; }

// Starts a session; the initialize answer's body is returned.
std::string start(LspProcess& server, bool utf8, std::optional<json::value> options) {
  EXPECT_TRUE(server.send(request(0, "initialize", initialize_params(utf8, std::move(options)))));
  std::optional<std::string> answer = server.read_body();
  EXPECT_TRUE(server.send(notification("initialized", json::object{})));
  EXPECT_TRUE(server.read_body());  // the log message
  return answer.value_or("");
}

json::value document() { return json::object{{"uri", URI}}; }

json::value position(int line, int character) {
  return json::object{{"line", line}, {"character", character}};
}

json::value range(int l0, int c0, int l1, int c1) {
  return json::object{{"start", position(l0, c0)}, {"end", position(l1, c1)}};
}

void open(LspProcess& server, std::string_view text) {
  ASSERT_TRUE(server.send(notification(
      "textDocument/didOpen", json::object{{"textDocument", json::object{{"uri", URI},
                                                                         {"languageId", "chordpro"},
                                                                         {"version", 1},
                                                                         {"text", text}}}})));
}

// The diagnostics that follow a didOpen or didChange.
json::value next_diagnostics(LspProcess& server) {
  const std::optional<json::value> message = server.read_message();
  if (!message) return nullptr;
  EXPECT_EQ(message->at("method"), "textDocument/publishDiagnostics");
  return message->at("params").at("diagnostics");
}

void change(LspProcess& server, json::array changes) {
  ASSERT_TRUE(server.send(
      notification("textDocument/didChange",
                   json::object{{"textDocument", json::object{{"uri", URI}, {"version", 2}}},
                                {"contentChanges", std::move(changes)}})));
}

json::value ranged(json::value where, std::string_view text) {
  return json::object{{"range", where}, {"text", text}};
}

// The stored text as formatting shows it: the test texts end without a line feed, so formatting
// always answers one edit holding the text with its line feed added (and CRLF turned into LF).
std::string stored_text(LspProcess& server, int id) {
  EXPECT_TRUE(server.send(
      request(id, "textDocument/formatting", json::object{{"textDocument", document()}})));
  const std::optional<json::value> answer = server.read_response(id);
  if (!answer || !answer->at("result").is_array() || answer->at("result").as_array().size() != 1)
    return "<none>";
  return std::string(answer->at("result").at(0).at("newText").as_string());
}

// Ends the session and gives the whole log.
std::string finish(LspProcess& server) {
  server.close_stdin();
  server.wait_exit();
  return server.stderr_text(true);
}

// Requests for the methods the switch turns on, as an editor sends them.
std::vector<json::value> new_method_requests() {
  const json::value at = json::object{{"textDocument", document()}, {"position", position(0, 1)}};
  return {
      request(10, "textDocument/definition", at),
      request(11, "textDocument/references",
              json::object{{"textDocument", document()},
                           {"position", position(0, 1)},
                           {"context", json::object{{"includeDeclaration", true}}}}),
      request(12, "textDocument/documentHighlight", at),
      request(13, "textDocument/documentSymbol", json::object{{"textDocument", document()}}),
      request(14, "textDocument/foldingRange", json::object{{"textDocument", document()}}),
      request(15, "textDocument/semanticTokens/full", json::object{{"textDocument", document()}}),
      request(16, "textDocument/semanticTokens/range",
              json::object{{"textDocument", document()}, {"range", range(0, 0, 1, 0)}}),
      request(17, "textDocument/codeAction",
              json::object{{"textDocument", document()},
                           {"range", range(0, 0, 0, 0)},
                           {"context", json::object{{"diagnostics", json::array{}}}}}),
  };
}

TEST(ExtendedSwitch, OffTheServerAnswersByteForByteAsWithoutIt) {
  // Absent, false, another type, options that are not an object: all leave the features off.
  const std::vector<std::optional<json::value>> off = {
      std::nullopt,
      json::object{{"extendedFeatures", false}},
      json::object{{"extendedFeatures", "true"}},
      json::object{{"extendedFeatures", 1}},
      json::object{{"extendedFeatures", nullptr}},
      json::value("extendedFeatures"),
      json::object{{"other", true}},
  };
  for (const auto& options : off) {
    SCOPED_TRACE(options ? json::serialize(*options) : "absent");
    LspProcess server({}, PLAIN_LOG);
    EXPECT_EQ(start(server, true, options),
              R"({"jsonrpc":"2.0","result":{"capabilities":{"positionEncoding":"utf-8",)" +
                  std::string(STANDARD_CAPABILITIES) + R"(}},"id":0})");
    open(server, "{define: Bb base-fret 1 frets x 1 3 3 3 1}\n[Bb]la [Bb]lo");
    next_diagnostics(server);
    for (const json::value& message : new_method_requests()) {
      ASSERT_TRUE(server.send(message));
      EXPECT_EQ(server.read_body(),
                R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":)" +
                    json::serialize(message.at("id")) + "}");
    }
    // Hover on a chord is the one-line fret list titled with the database's spelling.
    ASSERT_TRUE(server.send(
        request(20, "textDocument/hover",
                json::object{{"textDocument", document()}, {"position", position(1, 2)}})));
    EXPECT_EQ(
        server.read_body(),
        R"({"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**Bb** (guitar)\n\n```\nA#\nx 1 3 3 3 1\n```"},)"
        R"("range":{"start":{"line":1,"character":1},"end":{"line":1,"character":3}}},"id":20})");
    // A ranged change is read as today: its text is the whole new document.
    change(server, json::array{ranged(range(0, 0, 0, 1), "{title: x}")});
    EXPECT_EQ(json::serialize(next_diagnostics(server)), "[]");
    EXPECT_EQ(stored_text(server, 21), "{title: x}\n");
    const std::string log = server.stderr_text();
    EXPECT_THAT(log, HasSubstr("Got a textDocument/definition request, but it is not implemented"));
  }
}

TEST(ExtendedSwitch, OnTheInitializeAnswerAddsTheWiredCapabilitiesAndServerInfo) {
  for (const bool utf8 : {false, true}) {
    LspProcess server({}, PLAIN_LOG);
    const std::string answer = start(server, utf8, extended_on());
    EXPECT_EQ(
        answer,
        R"({"jsonrpc":"2.0","result":{"capabilities":{"positionEncoding":")" +
            std::string(utf8 ? "utf-8" : "utf-16") +
            R"(","textDocumentSync":2,"completionProvider":{"triggerCharacters":["{","["]},)"
            R"("hoverProvider":true,"documentFormattingProvider":true,"definitionProvider":true,)"
            R"("referencesProvider":true,"documentHighlightProvider":true,)"
            R"("codeActionProvider":{"codeActionKinds":["quickfix","refactor.rewrite"]},)"
            R"("documentSymbolProvider":true,"foldingRangeProvider":true,)"
            R"("semanticTokensProvider":{"legend":{"tokenTypes":["keyword","string","property",)"
            R"("function","comment","namespace","macro"],"tokenModifiers":["declaration"]},)"
            R"("range":true,"full":true}},)"
            R"("serverInfo":{"name":"strumwright-lsp","version":")" +
            std::string(VERSION) + R"("}},"id":0})");
    // A method whose feature is not wired stays a known method without a handler.
    ASSERT_TRUE(server.send(request(
        1, "textDocument/rename",
        json::object{
            {"textDocument", document()}, {"position", position(0, 0)}, {"newName", "x"}})));
    EXPECT_EQ(server.read_body(),
              R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":1})");
  }
}

// Warnings follow the errors only with the switch on; the errors stay the same list either way.
// Each quick fix carries the warning it fixes, and applying it makes the warning go away.
TEST(Warnings, FollowTheErrorsAndTheirFixesApplyOnlyWhenSwitchedOn) {
  constexpr std::string_view SONG = "{tilte: x}\n{soc}\n[C]la\n{title: x\n";
  const std::string errors =
      R"([{"range":{"start":{"line":3,"character":9},"end":{"line":4,"character":0}},"severity":1,)"
      R"("source":"strumwright","message":"unclosed directive: expected `}`"}])";
  {
    LspProcess server({}, PLAIN_LOG);
    start(server, false, std::nullopt);
    open(server, SONG);
    EXPECT_EQ(json::serialize(next_diagnostics(server)), errors);
  }
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server, SONG);
  const json::value diagnostics = next_diagnostics(server);
  ASSERT_TRUE(diagnostics.is_array());
  const json::array& list = diagnostics.as_array();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(json::serialize(list[0]), errors.substr(1, errors.size() - 2));
  std::vector<std::string> codes;
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_EQ(list[i].at("severity"), 2);
    codes.emplace_back(list[i].at("code").as_string());
  }
  EXPECT_THAT(codes, ::testing::IsSupersetOf({"unknown-directive", "unclosed-section"}));
  const json::value* unknown = nullptr;
  for (const json::value& d : list) {
    if (d.as_object().contains("code") && d.at("code") == "unknown-directive") unknown = &d;
  }
  ASSERT_NE(unknown, nullptr);
  EXPECT_THAT(std::string(unknown->at("message").as_string()), HasSubstr("did you mean `title`?"));

  ASSERT_TRUE(server.send(
      request(5, "textDocument/codeAction",
              json::object{{"textDocument", document()},
                           {"range", unknown->at("range")},
                           {"context", json::object{{"diagnostics", json::array{*unknown}},
                                                    {"only", json::array{"quickfix"}}}}})));
  const std::optional<json::value> answer = server.read_response(5);
  ASSERT_TRUE(answer);
  const json::array& actions = answer->at("result").as_array();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].at("kind"), "quickfix");
  EXPECT_EQ(actions[0].at("diagnostics").at(0), *unknown);
  const json::array& edits = actions[0].at("edit").at("changes").at(URI).as_array();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].at("newText"), "title");
  EXPECT_EQ(json::serialize(edits[0].at("range")), json::serialize(range(0, 1, 0, 6)));
}

// Outline, folding and highlighting answer through the executable once switched on, in the
// negotiated encoding; an unknown document is null.
TEST(Symbols, OutlineFoldingAndTokensThroughTheServer) {
  for (const bool utf8 : {false, true}) {
    LspProcess server({}, PLAIN_LOG);
    start(server, utf8, extended_on());
    open(server, "{title: \u00e9t\u00e9}\r\n{sov: Verse 2}\r\n[Am]la\r\n{eov}\r\n");
    next_diagnostics(server);
    ASSERT_TRUE(server.send(
        request(1, "textDocument/documentSymbol", json::object{{"textDocument", document()}})));
    const std::optional<json::value> outline = server.read_response(1);
    ASSERT_TRUE(outline);
    const json::value& song = outline->at("result").at(0);
    EXPECT_EQ(song.at("name"), "\u00e9t\u00e9");
    EXPECT_EQ(song.at("children").at(0).at("name"), "Verse 2");
    EXPECT_EQ(json::serialize(song.at("children").at(0).at("range")),
              json::serialize(range(1, 0, 3, 5)));

    ASSERT_TRUE(server.send(
        request(2, "textDocument/foldingRange", json::object{{"textDocument", document()}})));
    const std::optional<json::value> folds = server.read_response(2);
    ASSERT_TRUE(folds);
    EXPECT_EQ(folds->at("result").at(0).at("startLine"), 1);
    EXPECT_EQ(folds->at("result").at(0).at("endLine"), 3);

    ASSERT_TRUE(server.send(request(3, "textDocument/semanticTokens/full",
                                    json::object{{"textDocument", document()}})));
    const std::optional<json::value> tokens = server.read_response(3);
    ASSERT_TRUE(tokens);
    const json::array& data = tokens->at("result").at("data").as_array();
    ASSERT_EQ(data.size() % 5, 0u);
    ASSERT_GE(data.size(), 10u);
    // The title's value "été" starts at character 8 of line 0, seven after the name "title" (the
    // start is relative to the token before it), and is three UTF-16 units or five bytes long.
    EXPECT_EQ(data[5], 0);
    EXPECT_EQ(data[6], 7);
    EXPECT_EQ(data[7], utf8 ? 5 : 3);

    ASSERT_TRUE(server.send(
        request(4, "textDocument/documentSymbol",
                json::object{{"textDocument", json::object{{"uri", "file:///tmp/other.cho"}}}})));
    EXPECT_EQ(server.read_body(), R"({"jsonrpc":"2.0","result":null,"id":4})");
  }
}

TEST(IncrementalChanges, RangedEditsInBothEncodings) {
  // "é" is one UTF-16 unit and two bytes, "🎸" two units and four bytes.
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    LspProcess server({}, PLAIN_LOG);
    start(server, utf8, extended_on());
    open(server, "{title: Café}\n🎸[G]la la\nend");
    EXPECT_EQ(json::serialize(next_diagnostics(server)), "[]");
    const int guitar = utf8 ? 4 : 2;
    // Two changes in one notification, the second one in the text the first one left; then an
    // insertion, a deletion across a line break, and a change without a range in between.
    change(server, json::array{ranged(range(1, guitar + 1, 1, guitar + 2), "Am"),
                               ranged(range(0, utf8 ? 13 : 12, 0, utf8 ? 13 : 12), "!")});
    next_diagnostics(server);
    EXPECT_EQ(stored_text(server, 1), "{title: Café!}\n🎸[Am]la la\nend\n");
    change(server, json::array{ranged(range(1, guitar + 9, 2, 0), " ")});
    next_diagnostics(server);
    EXPECT_EQ(stored_text(server, 2), "{title: Café!}\n🎸[Am]la la end\n");
    change(server, json::array{json::object{{"text", "[C]x"}}, ranged(range(0, 4, 0, 4), "y")});
    next_diagnostics(server);
    EXPECT_EQ(stored_text(server, 3), "[C]xy\n");
    // The diagnostics come in the negotiated encoding after an edit puts an error behind the
    // guitar.
    change(server, json::array{ranged(range(0, 0, 0, 5), "🎸[G")});
    const json::value diagnostics = next_diagnostics(server);
    ASSERT_EQ(diagnostics.as_array().size(), 1u);
    EXPECT_EQ(diagnostics.at(0).at("range").at("start").at("character"), guitar);
    EXPECT_THAT(finish(server), Not(HasSubstr("WARN")));
  }
}

TEST(IncrementalChanges, CrLfLinesAndRangesOutsideTheDocument) {
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server, "a\r\nbc\r\nd");
  next_diagnostics(server);
  // A character past the end of its line stops before the "\r\n".
  change(server, json::array{ranged(range(0, 9, 1, 1), "X")});
  next_diagnostics(server);
  EXPECT_EQ(stored_text(server, 1), "aXc\nd\n");
  // A line past the end is the end of the text; the warning names the document.
  change(server, json::array{ranged(range(7, 0, 9, 3), "!")});
  next_diagnostics(server);
  EXPECT_EQ(stored_text(server, 2), "aXc\nd!\n");
  // A range that ends before it starts is taken the other way round.
  change(server, json::array{ranged(range(0, 2, 0, 1), "Y")});
  next_diagnostics(server);
  EXPECT_EQ(stored_text(server, 3), "aYc\nd!\n");
  const std::string log = finish(server);
  EXPECT_THAT(
      log, HasSubstr(
               "WARN strumwright_lsp::connection: didChange: range 0:9-1:1 of file:///tmp/song.cho "
               "lies outside the document or runs backwards; clamped to it\n"));
  EXPECT_THAT(log, HasSubstr("didChange: range 7:0-9:3 of file:///tmp/song.cho"));
  EXPECT_THAT(log, HasSubstr("didChange: range 0:2-0:1 of file:///tmp/song.cho"));
}

TEST(IncrementalChanges, MalformedChangesAreRefusedAndChangesToClosedDocumentsIgnored) {
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server, "abc");
  next_diagnostics(server);
  const std::vector<json::value> bad = {
      json::object{{"range", json::object{{"start", position(0, 0)}}}, {"text", "x"}},
      json::object{{"range", range(0, -1, 0, 1)}, {"text", "x"}},
      json::object{{"range", json::array{}}, {"text", "x"}},
      json::object{{"range", range(0, 0, 0, 1)}},
  };
  for (const json::value& one : bad) change(server, json::array{one});
  // Notifications get no answer; the text is untouched, and the next good change applies.
  change(server, json::array{ranged(range(0, 1, 0, 2), "B")});
  next_diagnostics(server);
  EXPECT_EQ(stored_text(server, 1), "aBc\n");
  // A ranged change for a document that is not open changes nothing and is logged.
  ASSERT_TRUE(server.send(notification(
      "textDocument/didChange",
      json::object{{"textDocument", json::object{{"uri", "file:///tmp/other.cho"}, {"version", 2}}},
                   {"contentChanges", json::array{ranged(range(0, 0, 0, 0), "x")}}})));
  EXPECT_EQ(stored_text(server, 2), "aBc\n");
  const std::string log = finish(server);
  EXPECT_THAT(log, HasSubstr("file:///tmp/other.cho, which is not open"));
  EXPECT_THAT(log, HasSubstr("missing field `end` at `contentChanges.range`"));
  EXPECT_THAT(
      log,
      HasSubstr("expected an unsigned 32-bit integer at `contentChanges.range.start.character`"));
}

json::value result_of(LspProcess& server, int id, std::string_view method, json::value params) {
  EXPECT_TRUE(server.send(request(id, method, std::move(params))));
  const std::optional<json::value> answer = server.read_response(id);
  if (!answer) return "<no answer>";
  if (const auto* error = answer->as_object().if_contains("error")) return *error;
  return answer->at("result");
}

json::value at(int line, int character, std::string_view uri = URI) {
  return json::object{{"textDocument", json::object{{"uri", uri}}},
                      {"position", position(line, character)}};
}

TEST(ChordHover, DrawsTheFretboardFromTheSongsDefinitionOnlyWhenSwitchedOn) {
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server,
       "{define: Am base-fret 5 frets 1 3 3 1 1 1}\r\n\u00e9[Am]la\r\n{ns}\r\n[Am]x [Bbmaj7]y "
       "{title: T}");
  next_diagnostics(server);
  // The first song defines Am higher up the neck; the second one has the built-in shape.
  const json::value defined = result_of(server, 1, "textDocument/hover", at(1, 2));
  const std::string first(defined.at("contents").at("value").as_string());
  EXPECT_THAT(first, HasSubstr("**Am** (guitar)\n\n```\n"));
  EXPECT_THAT(first, HasSubstr("5fr"));
  EXPECT_THAT(first, HasSubstr("Notes: A C E"));
  EXPECT_EQ(defined.at("range"),
            json::parse(R"({"start":{"line":1,"character":2},"end":{"line":1,"character":4}})"));
  const std::string second(
      result_of(server, 2, "textDocument/hover", at(3, 2)).at("contents").at("value").as_string());
  EXPECT_THAT(second, Not(HasSubstr("fr")));
  EXPECT_THAT(second, HasSubstr("\nx o"));
  // Titled as written, notes spelled to match.
  const std::string flat(
      result_of(server, 3, "textDocument/hover", at(3, 8)).at("contents").at("value").as_string());
  EXPECT_THAT(flat, HasSubstr("**Bbmaj7** (guitar)"));
  EXPECT_THAT(flat, HasSubstr("Notes: Bb D F A"));
  // Directives keep their hover.
  EXPECT_EQ(result_of(server, 4, "textDocument/hover", at(3, 18)).at("contents").at("value"),
            result_of(server, 5, "textDocument/hover", at(3, 17)).at("contents").at("value"));
  EXPECT_THAT(std::string(result_of(server, 6, "textDocument/hover", at(3, 18))
                              .at("contents")
                              .at("value")
                              .as_string()),
              HasSubstr("title"));
}

// Two songs, CRLF line ends, a character of two UTF-8 bytes before the chords.
constexpr std::string_view CHORD_SONGS =
    "{title: Caf\u00e9}\r\n"
    "{define: Bb base-fret 1 frets x 1 3 3 3 1}\r\n"
    "\u00e9[Bb]la [C]lo [Bb]li [Bbm]\r\n"
    "{ns}\r\n"
    "[Bb]other\r\n"
    "[Bb";

json::value ranges(std::initializer_list<std::array<int, 4>> list) {
  json::array out;
  for (const auto& r : list) out.push_back(range(r[0], r[1], r[2], r[3]));
  return out;
}

TEST(ChordsInASong, DefinitionReferencesAndHighlightsInBothEncodings) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
    LspProcess server({}, PLAIN_LOG);
    start(server, utf8, extended_on());
    open(server, CHORD_SONGS);
    next_diagnostics(server);
    const int shift = utf8 ? 1 : 0;  // "é" is two bytes
    const json::value location = json::object{{"uri", URI}, {"range", range(1, 0, 1, 42)}};
    EXPECT_EQ(result_of(server, 1, "textDocument/definition", at(2, 3 + shift)), location);
    EXPECT_EQ(result_of(server, 2, "textDocument/definition", at(2, 17 + shift)),
              location);  // right after the name
    EXPECT_EQ(result_of(server, 3, "textDocument/definition", at(1, 10)),
              location);  // on the definition
    const json::value all =
        ranges({{1, 9, 1, 11}, {2, 2 + shift, 2, 4 + shift}, {2, 15 + shift, 2, 17 + shift}});
    json::array highlights;
    json::array with_declaration;
    for (const json::value& r : all.as_array()) {
      highlights.push_back(json::object{{"range", r}, {"kind", 1}});
      with_declaration.push_back(json::object{{"uri", URI}, {"range", r}});
    }
    EXPECT_EQ(result_of(server, 4, "textDocument/documentHighlight", at(1, 10)), highlights);
    json::value references = at(2, 16 + shift);
    EXPECT_EQ(result_of(server, 5, "textDocument/references", references), with_declaration);
    references.as_object()["context"] = json::object{{"includeDeclaration", false}};
    with_declaration.erase(with_declaration.begin());
    EXPECT_EQ(result_of(server, 6, "textDocument/references", references), with_declaration);
    // The second song has its own Bb and no definition; its malformed last line names no chord.
    EXPECT_EQ(result_of(server, 7, "textDocument/definition", at(4, 1)), nullptr);
    EXPECT_EQ(
        result_of(server, 8, "textDocument/documentHighlight", at(4, 1)),
        json::parse(
            R"([{"range":{"start":{"line":4,"character":1},"end":{"line":4,"character":3}},"kind":1}])"));
    // A chord without a definition, "Bbm" apart from "Bb".
    EXPECT_EQ(result_of(server, 9, "textDocument/definition", at(2, 22 + shift)), nullptr);
    EXPECT_EQ(result_of(server, 10, "textDocument/documentHighlight", at(2, 22 + shift))
                  .as_array()
                  .size(),
              1u);
  }
}

// A lone carriage return ends a line for the editor, so positions both ways count it as one.
TEST(ChordsInASong, LoneCarriageReturnsEndLines) {
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server,
       "{define: G base-fret 1 frets 3 2 0 0 0 3}\r"
       "[G]la\r\n"
       "[C]lo [G]li\r");
  next_diagnostics(server);
  EXPECT_EQ(result_of(server, 1, "textDocument/definition", at(2, 8)),
            (json::object{{"uri", URI}, {"range", range(0, 0, 0, 41)}}));
  const json::value mentions = ranges({{0, 9, 0, 10}, {1, 1, 1, 2}, {2, 7, 2, 8}});
  json::array highlights;
  for (const json::value& r : mentions.as_array())
    highlights.push_back(json::object{{"range", r}, {"kind", 1}});
  EXPECT_EQ(result_of(server, 2, "textDocument/documentHighlight", at(1, 1)), highlights);
  EXPECT_EQ(result_of(server, 3, "textDocument/references", at(3, 0)), nullptr);  // no such line
  // A lone carriage return inside brackets is part of the chord's name, which then runs over two
  // of the editor's lines.
  open(server, "[A\rm] x [A\rm]\n");
  next_diagnostics(server);
  const json::value over_two_lines = ranges({{0, 1, 1, 1}, {1, 6, 2, 1}});
  json::array split;
  for (const json::value& r : over_two_lines.as_array())
    split.push_back(json::object{{"range", r}, {"kind", 1}});
  EXPECT_EQ(result_of(server, 4, "textDocument/documentHighlight", at(1, 7)), split);
}

TEST(ChordsInASong, BadRequests) {
  LspProcess server({}, PLAIN_LOG);
  start(server, false, extended_on());
  open(server, CHORD_SONGS);
  next_diagnostics(server);
  int id = 1;
  for (const std::string_view method :
       {"textDocument/definition", "textDocument/references", "textDocument/documentHighlight"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(result_of(server, id++, method, at(2, 3, "file:///tmp/unknown.cho")), nullptr);
    EXPECT_EQ(result_of(server, id++, method, at(99, 0)), nullptr);  // past the last line
    EXPECT_EQ(result_of(server, id++, method, at(2, 99)),
              nullptr);  // past the line's end: no chord there
    EXPECT_EQ(result_of(server, id++, method, at(0, 3)), nullptr);  // not on a chord
    EXPECT_EQ(result_of(server, id++, method, at(3, 1)), nullptr);  // the {ns} line is in no song
    json::value malformed = at(2, 3);
    malformed.as_object()["position"] = json::object{{"line", 2}, {"character", -1}};
    EXPECT_EQ(
        result_of(server, id++, method, malformed),
        json::parse(
            R"({"code":-32602,"message":"invalid value: integer `-1`, expected an unsigned 32-bit integer at `position.character`"})"));
  }
  json::value context = at(2, 3);
  context.as_object()["context"] = json::object{{"includeDeclaration", "yes"}};
  EXPECT_EQ(
      result_of(server, id++, "textDocument/references", context),
      json::parse(
          R"({"code":-32602,"message":"invalid type: a string, expected a boolean at `context.includeDeclaration`"})"));
}

}  // namespace
}  // namespace lsp
