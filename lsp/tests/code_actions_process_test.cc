// Warnings, their fixes, transposition and chord-sheet conversion through the built server, as an
// editor with the extended features switched on sees them: the diagnostics it publishes, the code
// actions it offers, and the text each action's edits give once the editor applies them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/utf8.h"
#include "chordpro/testing/song_corpus.h"
#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::LspProcess;
using testing::notification;
using testing::request;

using Env = std::map<std::string, std::optional<std::string>>;
const Env PLAIN_LOG = {{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", std::nullopt}};

json::value position(int line, int character) {
  return json::object{{"line", line}, {"character", character}};
}

json::value range(int l0, int c0, int l1, int c1) {
  return json::object{{"start", position(l0, c0)}, {"end", position(l1, c1)}};
}

// Byte offset of an LSP position in `text`, counted independently of the server: lines end at a
// line feed, a carriage return with line feed or a lone carriage return; characters are UTF-16
// code units or bytes.
std::size_t byte_of(std::string_view text, const json::value& at, bool utf8) {
  const auto line = at.at("line").to_number<std::size_t>();
  const auto character = at.at("character").to_number<std::size_t>();
  std::size_t i = 0;
  for (std::size_t l = 0; l < line; ++l) {
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    if (i == text.size()) return i;
    i += text.substr(i, 2) == "\r\n" ? 2 : 1;
  }
  for (std::size_t units = 0;
       units < character && i < text.size() && text[i] != '\n' && text[i] != '\r';) {
    const std::size_t length = chordpro::utf8::char_length(text, i);
    units += utf8 ? length : (length == 4 ? 2 : 1);
    i += length;
  }
  return i;
}

// `text` with the WorkspaceEdit of `action` for `uri` applied, as an editor applies it: every
// range is read against the text before the edit.
std::string applied(std::string_view text, const json::value& action, std::string_view uri,
                    bool utf8 = false) {
  const json::array& edits = action.at("edit").at("changes").at(uri).as_array();
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> list;
  for (const json::value& edit : edits) {
    const std::size_t begin = byte_of(text, edit.at("range").at("start"), utf8);
    const std::size_t end = byte_of(text, edit.at("range").at("end"), utf8);
    EXPECT_LE(begin, end);
    list.push_back({{begin, end}, std::string(edit.at("newText").as_string())});
  }
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.first.first > b.first.first; });
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_LE(list[i].first.second, list[i - 1].first.first) << "overlap";
  std::string out(text);
  for (const auto& [where, replacement] : list)
    out.replace(where.first, where.second - where.first, replacement);
  return out;
}

// One server session with the extended features switched on.
class Editor {
 public:
  explicit Editor(bool utf8 = false, bool extended = true) : server_({}, PLAIN_LOG), utf8_(utf8) {
    json::array encodings{"utf-16"};
    if (utf8) encodings.push_back("utf-8");
    json::object params{
        {"processId", nullptr},
        {"capabilities",
         json::object{{"general", json::object{{"positionEncodings", encodings}}}}}};
    if (extended) params["initializationOptions"] = json::object{{"extendedFeatures", true}};
    EXPECT_TRUE(server_.send(request(0, "initialize", params)));
    EXPECT_TRUE(server_.read_response(0));
    EXPECT_TRUE(server_.send(notification("initialized", json::object{})));
  }

  ~Editor() {
    server_.send(request(++id_, "shutdown"));
    server_.read_response(id_);
    server_.send(notification("exit"));
    EXPECT_EQ(server_.wait_exit(), 0);
  }

  // Opens `text` and gives the diagnostics published for it.
  json::array open(std::string_view uri, std::string_view text) {
    EXPECT_TRUE(server_.send(notification(
        "textDocument/didOpen",
        json::object{
            {"textDocument",
             json::object{
                 {"uri", uri}, {"languageId", "chordpro"}, {"version", 1}, {"text", text}}}})));
    return diagnostics(uri);
  }

  // Replaces the whole text and gives the diagnostics published for the new one.
  json::array change(std::string_view uri, std::string_view text) {
    EXPECT_TRUE(server_.send(notification(
        "textDocument/didChange",
        json::object{{"textDocument", json::object{{"uri", uri}, {"version", ++version_}}},
                     {"contentChanges", json::array{json::object{{"text", text}}}}})));
    return diagnostics(uri);
  }

  // The code actions for a selection, with the diagnostics of the context, as editors ask for
  // them (every kind).
  json::array actions(std::string_view uri, const json::value& selection,
                      json::array diagnostics = {}) {
    const int id = ++id_;
    EXPECT_TRUE(server_.send(
        request(id, "textDocument/codeAction",
                json::object{{"textDocument", json::object{{"uri", uri}}},
                             {"range", selection},
                             {"context", json::object{{"diagnostics", std::move(diagnostics)}}}})));
    const std::optional<json::value> answer = server_.read_response(id);
    if (!answer || !answer->at("result").is_array()) {
      ADD_FAILURE() << "no code actions for " << json::value(selection);
      return {};
    }
    return answer->at("result").as_array();
  }

  [[nodiscard]] bool utf8() const { return utf8_; }

 private:
  json::array diagnostics(std::string_view uri) {
    for (int skipped = 0; skipped < 16; ++skipped) {
      std::optional<json::value> message = server_.read_message();
      if (!message) break;
      if (message->as_object().contains("method") &&
          message->at("method") == "textDocument/publishDiagnostics" &&
          message->at("params").at("uri") == json::value(uri)) {
        return message->at("params").at("diagnostics").as_array();
      }
    }
    ADD_FAILURE() << "no diagnostics for " << uri;
    return {};
  }

  LspProcess server_;
  bool utf8_;
  int id_ = 0;
  int version_ = 1;
};

const json::value* titled(const json::array& actions, std::string_view title) {
  for (const json::value& action : actions) {
    if (action.at("title") == json::value(title)) return &action;
  }
  return nullptr;
}

json::array of_severity(const json::array& diagnostics, int severity) {
  json::array out;
  for (const json::value& d : diagnostics) {
    if (d.at("severity") == severity) out.push_back(d);
  }
  return out;
}

std::string uri_of(std::size_t index) {
  return "file:///songs/case%20" + std::to_string(index) + ".cho";
}

// Opens the text of each case in an editor that counts UTF-16 code units and in one that counts
// bytes, and hands `check` the editor, the case, its document and the code actions offered for
// the case's selection.
template <typename Case, std::size_t N, typename Check>
void for_each_selection(const Case (&cases)[N], const Check& check) {
  for (const bool utf8 : {false, true}) {
    Editor editor(utf8);
    for (std::size_t i = 0; i < N; ++i) {
      const std::string uri = uri_of(i);
      editor.open(uri, cases[i].text);
      check(editor, cases[i], uri, editor.actions(uri, cases[i].selection));
    }
  }
}

struct Expected {
  std::string_view code;
  std::string_view message;
  json::value where;
  // Where an editor that asked for UTF-8 sees it, when that differs (non-ASCII before it).
  json::value where_in_bytes = nullptr;
};

// Each warning where a songwriter almost always got it wrong, and none where the text is meant as
// written: annotations, "no chord" marks, chords the song defines, custom directives, metadata.
// Each case goes to an editor that counts UTF-16 code units and to one that counts bytes.
TEST(WarningsThroughTheServer, EachWarningAndNoneWhereTheTextIsMeant) {
  struct Case {
    std::string_view text;
    std::vector<Expected> warnings;
  };
  const Case cases[] = {
      {"{title: x}\n{tilte: y}\n",
       {{"unknown-directive", "unknown directive `tilte`; did you mean `title`?",
         range(1, 1, 1, 6)}}},
      {"{title: x}\n{ sbutitle : y}\n",
       {{"unknown-directive", "unknown directive `sbutitle`; did you mean `subtitle`?",
         range(1, 2, 1, 10)}}},
      {"{title: x}\n{frobnicate}\n",
       {{"unknown-directive", "unknown directive `frobnicate`", range(1, 1, 1, 11)}}},
      {"{title: x}\n{soc}\n[C]la\n",
       {{"unclosed-section", "section `chorus` is not closed", range(1, 0, 1, 5)}}},
      {"{title: x}\n{sov}\nla\n{start_of_chorus}\n[C]la\n{eoc}\n",
       {{"unclosed-section", "section `verse` is not closed", range(1, 0, 1, 5)}}},
      {"{title: x}\n{eov}\n",
       {{"unopened-section", "`end_of_verse` closes no open section", range(1, 0, 1, 5)}}},
      {"{title: x}\n[Hm7]la [Am]lo [Amazing]grace\n",
       {{"unrecognized-chord", "unrecognized chord `Hm7`", range(1, 1, 1, 4)},
        {"unrecognized-chord", "unrecognized chord `Amazing`", range(1, 16, 1, 23)}}},
      // Positions count UTF-16 code units, or bytes when the editor asked for UTF-8.
      {"{title: x}\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [Hm7]la\n",
       {{"unrecognized-chord", "unrecognized chord `Hm7`", range(1, 9, 1, 12),
         range(1, 12, 1, 15)}}},
      {"[C]la la\n", {{"missing-title", "song has no title", range(0, 0, 0, 8)}}},
      {"{title}\n[C]la\n", {{"missing-title", "song has no title", range(0, 0, 0, 7)}}},
      // Every kind in one song, in text order, the title last.
      {"{tilte: y}\n{soc}\n[Hm7]la\n{eov}\n",
       {{"unknown-directive", "unknown directive `tilte`; did you mean `title`?",
         range(0, 1, 0, 6)},
        {"unopened-section", "`end_of_verse` closes no open section", range(3, 0, 3, 5)},
        {"unclosed-section", "section `chorus` is not closed", range(1, 0, 1, 5)},
        {"unrecognized-chord", "unrecognized chord `Hm7`", range(2, 1, 2, 4)},
        {"missing-title", "song has no title", range(0, 0, 0, 10)}}},
      // Meant as written: no warning.
      {"{title: x}\n[*Riff]la [*pause]da [N.C.]da [NC]da [n.c.] [N/C]\n", {}},
      {"{title: x}\n{define: Hm7 base-fret 1 frets x 2 4 2 3 2}\n[Hm7]la\n", {}},
      {"{title: x}\n{chord: Hm7 base-fret 1 frets x 2 4 2 3 2}\n[Hm7]la\n", {}},
      {"{title: x}\n{x_custom: y}\n{meta: artist me}\n{textsize: 12}\n", {}},
      {"{meta: title X}\n[C]la\n", {}},
      {"{t: x}\n{start_of_chorus}\n[Cmaj7]la [F#m7b5/C]la [C6/9]la [Dsus4]la "
       "[Bbadd9]\n{end_of_chorus}\n{chorus}\n",
       {}},
      {"", {}},
  };
  Editor utf16;
  Editor utf8(true);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (Editor* editor : {&utf16, &utf8}) {
      const json::array diagnostics = editor->open(uri_of(i), c.text);
      json::array expected;
      for (const Expected& w : c.warnings) {
        const bool in_bytes = editor->utf8() && !w.where_in_bytes.is_null();
        expected.push_back(json::object{{"range", in_bytes ? w.where_in_bytes : w.where},
                                        {"severity", 2},
                                        {"code", w.code},
                                        {"source", "strumwright"},
                                        {"message", w.message}});
      }
      EXPECT_EQ(diagnostics, expected) << c.text << (editor->utf8() ? "(UTF-8)" : "(UTF-16)");
    }
  }
}

// Each fix offered for a warning, applied by the editor, gives the text a songwriter meant, and
// the warning is gone once the editor sends that text.
TEST(WarningsThroughTheServer, EachFixAppliedRemovesItsWarning) {
  struct Case {
    std::string_view text;
    std::string_view code;
    std::string_view title;  // empty: the warning has no fix
    std::string_view fixed;
  };
  const Case cases[] = {
      {"{title: x}\n{tilte: y}\n", "unknown-directive", "Change to `title`",
       "{title: x}\n{title: y}\n"},
      {"{title: x}\n{ sbutitle : y}\n", "unknown-directive", "Change to `subtitle`",
       "{title: x}\n{ subtitle : y}\n"},
      {"{title: x}\n{star_of_chorus}\n[C]la\n{end_of_chorus}\n", "unknown-directive",
       "Change to `start_of_chorus`", "{title: x}\n{start_of_chorus}\n[C]la\n{end_of_chorus}\n"},
      {"{title: x}\n{frobnicate}\n", "unknown-directive", "", ""},
      {"{title: x}\n{soc}\n[C]la\n\n{sov}\nla\n{eov}\n", "unclosed-section",
       "Insert `{end_of_chorus}`",
       "{title: x}\n{soc}\n[C]la\n{end_of_chorus}\n\n{sov}\nla\n{eov}\n"},
      {"{title: x}\n{start_of_verse: Verse 1}\n[C]la\n\n\n", "unclosed-section",
       "Insert `{end_of_verse}`",
       "{title: x}\n{start_of_verse: Verse 1}\n[C]la\n{end_of_verse}\n\n\n"},
      {"{title: x}\n{soc}\n[C]la", "unclosed-section", "Insert `{end_of_chorus}`",
       "{title: x}\n{soc}\n[C]la\n{end_of_chorus}"},
      {"{title: x}\r\n{sov}\r\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [C]la\r\n",
       "unclosed-section", "Insert `{end_of_verse}`",
       "{title: x}\r\n{sov}\r\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [C]la\r\n{end_of_verse}\r\n"},
      {"{title: x}\n{eov}\n", "unopened-section", "", ""},
      {"{title: x}\n[Hm7]la\n", "unrecognized-chord", "", ""},
  };
  Editor editor;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string uri = uri_of(i);
    const json::array diagnostics = editor.open(uri, c.text);
    const json::value* warning = nullptr;
    for (const json::value& d : diagnostics) {
      if (d.as_object().contains("code") && d.at("code") == json::value(c.code)) warning = &d;
    }
    ASSERT_NE(warning, nullptr) << c.text;
    // The editor asks with the cursor on the warning and every diagnostic of the line in context.
    const json::array actions = editor.actions(uri, warning->at("range"), diagnostics);
    std::vector<const json::value*> fixes;
    for (const json::value& a : actions) {
      if (a.at("kind") == "quickfix") fixes.push_back(&a);
    }
    if (c.title.empty()) {
      EXPECT_TRUE(fixes.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(fixes.size(), 1u) << c.text;
    const json::value& fix = *fixes[0];
    EXPECT_EQ(fix.at("title"), json::value(c.title));
    EXPECT_EQ(fix.at("isPreferred"), true);
    EXPECT_EQ(fix.at("diagnostics"), json::array{*warning});
    const std::string fixed = applied(c.text, fix, uri);
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(editor.change(uri, fixed), json::array{}) << fixed;
  }
}

// "Transpose up/down a semitone" on a selection or, with an empty one, on the song at the cursor,
// applied by the editor.
TEST(TranspositionThroughTheServer, UpAndDownWithAndWithoutAKey) {
  struct Case {
    std::string_view text;
    json::value selection;
    std::string_view up;    // empty: not offered
    std::string_view down;  // empty: not offered
    // Up then down gives the text back (the song's spelling is visible after the step).
    bool round_trip;
  };
  const Case cases[] = {
      // A key: the key moves and the chords are spelled as the new key is.
      {"{title: x}\n{key: G}\n[G]la [D/F#]la [Em7]la\n", range(2, 0, 2, 0),
       "{title: x}\n{key: Ab}\n[Ab]la [Eb/G]la [Fm7]la\n",
       "{title: x}\n{key: F#}\n[F#]la [C#/F]la [D#m7]la\n", true},
      {"{title: x}\n{key: Eb}\n[Eb]a [Ab]b [Bb7]c [Cm]d\n", range(0, 0, 0, 0),
       "{title: x}\n{key: E}\n[E]a [A]b [B7]c [C#m]d\n",
       "{title: x}\n{key: D}\n[D]a [G]b [A7]c [Bm]d\n", true},
      {"{title: x}\n{key: Am}\n[Am]a [Dm]b [E7]c\n", range(2, 3, 2, 3),
       "{title: x}\n{key: Bbm}\n[Bbm]a [Ebm]b [F7]c\n",
       "{title: x}\n{key: G#m}\n[G#m]a [C#m]b [D#7]c\n", true},
      {"{title: x}\n{meta: key D}\n[D]x [A]y\n", range(2, 0, 2, 0),
       "{title: x}\n{meta: key Eb}\n[Eb]x [Bb]y\n", "{title: x}\n{meta: key Db}\n[Db]x [Ab]y\n",
       true},
      // No key: accidentals stay as written; a natural landing on a black key takes the majority.
      {"{title: x}\n[C#m]a [F#]b [E]c\n", range(1, 0, 1, 0), "{title: x}\n[Dm]a [G]b [F]c\n",
       "{title: x}\n[Cm]a [F]b [D#]c\n", true},
      {"{title: x}\n[Bb]a [Eb]b [C]c\n", range(1, 0, 1, 0), "{title: x}\n[B]a [E]b [Db]c\n",
       "{title: x}\n[A]a [D]b [B]c\n", true},
      // Slash chords, qualities and extensions as written.
      {"{title: x}\n[G/B]a [Dsus4]b [Cmaj7]c [F#m7b5/C]d [C6/9]e [Bbadd9/D]f\n", range(1, 0, 1, 0),
       "{title: x}\n[G#/C]a [D#sus4]b [C#maj7]c [Gm7b5/C#]d [C#6/9]e [Badd9/D#]f\n",
       "{title: x}\n[F#/A#]a [C#sus4]b [Bmaj7]c [Fm7b5/B]d [B6/9]e [Aadd9/C#]f\n", false},
      // Defined chords move with their uses.
      {"{title: x}\n{define: Am7 base-fret 1 frets x 0 2 0 1 0}\n{chord: Am7}\n[Am7]la\n",
       range(3, 0, 3, 0),
       "{title: x}\n{define: A#m7 base-fret 1 frets x 0 2 0 1 0}\n{chord: A#m7}\n[A#m7]la\n",
       "{title: x}\n{define: G#m7 base-fret 1 frets x 0 2 0 1 0}\n{chord: G#m7}\n[G#m7]la\n", true},
      // Text that is not a chord never changes.
      {"{title: in C}\n[Bridge]x [*Riff]a [N.C.]b Am I wrong [C]c\n{comment: in C}\n",
       range(1, 0, 1, 0),
       "{title: in C}\n[Bridge]x [*Riff]a [N.C.]b Am I wrong [C#]c\n{comment: in C}\n",
       "{title: in C}\n[Bridge]x [*Riff]a [N.C.]b Am I wrong [B]c\n{comment: in C}\n", true},
      // A selection moves only the chords inside it.
      {"{title: x}\n[C]a [D]b\n[E]c [F]d\n", range(1, 0, 1, 8),
       "{title: x}\n[C#]a [D#]b\n[E]c [F]d\n", "{title: x}\n[B]a [C#]b\n[E]c [F]d\n", false},
      // The song at the cursor, by its own key.
      {"{title: a}\n{key: C}\n[C]x\n{new_song}\n{title: b}\n{key: F}\n[F]y\n", range(6, 1, 6, 1),
       "{title: a}\n{key: C}\n[C]x\n{new_song}\n{title: b}\n{key: F#}\n[F#]y\n",
       "{title: a}\n{key: C}\n[C]x\n{new_song}\n{title: b}\n{key: E}\n[E]y\n", true},
      // CRLF and characters outside the Basic Multilingual Plane before the chords.
      {"{title: x}\r\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [C]la [G/B]lo\r\n",
       range(1, 0, 1, 0),
       "{title: x}\r\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [C#]la [G#/C]lo\r\n",
       "{title: x}\r\n\xC3\x9C"
       "ber \xF0\x9F\x98\x80 [B]la [F#/A#]lo\r\n",
       true},
      // Nothing to move: no action.
      {"{title: x}\nla [*Riff] la\n", range(1, 0, 1, 0), "", "", false},
  };
  for_each_selection(
      cases, [](Editor& editor, const Case& c, const std::string& uri, const json::array& actions) {
        for (const auto& [title, expected] :
             {std::pair{"Transpose up a semitone", c.up}, {"Transpose down a semitone", c.down}}) {
          const json::value* action = titled(actions, title);
          if (expected.empty()) {
            EXPECT_EQ(action, nullptr) << title << "\n" << c.text;
            continue;
          }
          ASSERT_NE(action, nullptr) << title << "\n" << c.text;
          EXPECT_EQ(action->at("kind"), "refactor.rewrite");
          EXPECT_EQ(applied(c.text, *action, uri, editor.utf8()), expected) << title;
        }
        if (!c.round_trip) return;
        // Up, then down on the whole song at the same cursor, gives the text back.
        editor.change(uri, c.up);
        const json::array again = editor.actions(uri, c.selection);
        const json::value* down = titled(again, "Transpose down a semitone");
        ASSERT_NE(down, nullptr) << c.up;
        EXPECT_EQ(applied(c.up, *down, uri, editor.utf8()), c.text);
      });
}

// "Convert chord sheet to ChordPro" on chord sheets as chord sites write them; the converted
// text, sent back, has no errors.
TEST(ChordSheetThroughTheServer, ConvertsSheetsAsChordSitesWriteThem) {
  struct Case {
    std::string_view text;
    json::value selection;
    std::string_view converted;  // empty: not offered
  };
  const Case cases[] = {
      // Section headers in brackets, a chord line of its own, chords over lyrics.
      {"[Intro]\nG  D  Em  C\n\n[Verse 1]\nG              D\nI walked along the river\nEm          "
       "   C\n"
       "And nobody was there\n\n[Chorus]\nC        G\nOh, caf\xC3\xA9 lights\nAm     F     "
       "G\nShine on me\n",
       range(0, 0, 14, 0),
       "{start_of_verse: Intro}\n[G]   [D]   [Em]    [C]\n{end_of_verse}\n\n{start_of_verse: Verse "
       "1}\n"
       "[G]I walked along [D]the river\n[Em]And nobody was "
       "[C]there\n{end_of_verse}\n\n{start_of_chorus}\n"
       "[C]Oh, caf\xC3\xA9 [G]lights\n[Am]Shine o[F]n me  [G]\n{end_of_chorus}\n"},
      // Several chord lines in a row: all but the last are lines of chords.
      {"G   C\nD   G\nla  la\n", range(0, 0, 3, 0), "[G]    [C]\n[D]la  [G]la\n"},
      // Lyrics shorter than the chord line: spaces carry the chords to their columns.
      {"G    C    D\nla\n", range(0, 0, 2, 0), "[G]la   [C]     [D]\n"},
      {"G      D\nHey you\n", range(0, 0, 1, 3), "[G]Hey you[D]\n"},
      // Tabs run to the next multiple of eight, in either line.
      {"\tG\tC\n\tla\tlo\n", range(0, 0, 2, 0), "\t[G]la\t[C]lo\n"},
      {"G       C\nla\tlo\n", range(0, 0, 2, 0), "[G]la\t[C]lo\n"},
      // Columns count characters, not bytes or UTF-16 code units.
      {"C      G\n\xF0\x9F\x98\x80 \xC3\x9C"
       "ber caf\xC3\xA9\n",
       range(0, 0, 2, 0),
       "[C]\xF0\x9F\x98\x80 \xC3\x9C"
       "ber [G]caf\xC3\xA9\n"},
      // CRLF kept, including on the lines put in.
      {"[Intro]\r\nG  C\r\n\r\n[Verse]\r\nG      D\r\nHey you\r\n", range(0, 0, 6, 0),
       "{start_of_verse: Intro}\r\n[G]   [C]\r\n{end_of_verse}\r\n\r\n{start_of_verse}\r\n[G]Hey "
       "you[D]\r\n{end_of_verse}\r\n"},
      // Bar lines, repeat marks and "no chord".
      {"G | C | D\n", range(0, 0, 1, 0), "[G]  | [C]  | [D]\n"},
      {"G     C  x2\nla la la\n", range(0, 0, 2, 0), "[G]la la [C]la [*x2]\n"},
      {"N.C.   G\nwait for it\n", range(0, 0, 2, 0), "[N.C.]wait fo[G]r it\n"},
      // Sections close before the next one opens.
      {"[Chorus]\nC\nla\n[Verse 2]\nG\nlo\n", range(0, 0, 6, 0),
       "{start_of_chorus}\n[C]la\n{end_of_chorus}\n{start_of_verse: Verse "
       "2}\n[G]lo\n{end_of_verse}\n"},
      // Only the selected lines; a selection ending at a line's start leaves that line out.
      {"{title: x}\nG    C\nla la\n{comment: end}\n", range(1, 2, 3, 0),
       "{title: x}\n[G]la la[C]\n{comment: end}\n"},
      // Brackets in lyrics under chords stay text.
      {"G        C\nsing {this} loud\n", range(0, 0, 2, 0), "[G]sing \\{thi[C]s\\} loud\n"},
      // Lyrics that look like chords are lyrics: nothing to convert.
      {"Am I wrong\nA day in the life\nC is for cookie\n", range(0, 0, 3, 0), ""},
      // An empty selection converts nothing.
      {"G    C\nla la\n", range(0, 0, 0, 0), ""},
  };
  for_each_selection(
      cases, [](Editor& editor, const Case& c, const std::string& uri, const json::array& actions) {
        const json::value* convert = titled(actions, "Convert chord sheet to ChordPro");
        if (c.converted.empty()) {
          EXPECT_EQ(convert, nullptr) << c.text;
          return;
        }
        ASSERT_NE(convert, nullptr) << c.text;
        EXPECT_EQ(convert->at("kind"), "refactor.rewrite");
        const std::string converted = applied(c.text, *convert, uri, editor.utf8());
        EXPECT_EQ(converted, c.converted) << c.text;
        EXPECT_EQ(of_severity(editor.change(uri, converted), 1), json::array{}) << converted;
      });
}

std::vector<std::string> corpus_texts() {
  std::vector<std::string> texts = {chordpro::bench::realistic_songs(64 * 1024),
                                    chordpro::bench::error_heavy_songs(64 * 1024)};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(STRUMWRIGHT_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Only well-formed UTF-8 can travel in a JSON string.
    bool valid = true;
    for (std::size_t i = 0; i < text.size() && valid;) {
      const std::size_t length = chordpro::utf8::sequence_length(text, i);
      valid = length != 0;
      i += length;
    }
    if (valid) texts.push_back(std::move(text));
  }
  return texts;
}

// The switch adds warnings after the errors and never changes the errors: on every text of the
// corpora, the errors published with the switch on are those published without it, in order.
TEST(WarningsThroughTheServer, ErrorsAreTheSameWithTheSwitchOnAndOff) {
  const std::vector<std::string> texts = corpus_texts();
  ASSERT_GT(texts.size(), 20u);
  Editor on;
  Editor off(false, false);
  std::size_t with_errors = 0;
  std::size_t with_warnings = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json::array plain = off.open(uri_of(i), texts[i]);
    const json::array extended = on.open(uri_of(i), texts[i]);
    const json::array errors = of_severity(extended, 1);
    EXPECT_EQ(errors, plain) << texts[i];
    // The warnings follow every error.
    for (std::size_t k = 0; k < extended.size(); ++k) {
      EXPECT_EQ(extended[k].at("severity"), k < errors.size() ? 1 : 2);
    }
    with_errors += !plain.empty();
    with_warnings += extended.size() > errors.size();
  }
  EXPECT_GT(with_errors, 5u);
  EXPECT_GT(with_warnings, 5u);
}

}  // namespace
}  // namespace lsp
