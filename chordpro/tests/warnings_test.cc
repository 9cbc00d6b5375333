/*
 * Tests the warning pass over ChordPro text. collect_warnings gives each warning a code, a message
 * and a byte range; describe flattens these into single lines, so a whole expected list is
 * compared at once. The tests check which inputs warn and which do not, that each fix yields the
 * expected text and leaves nothing to warn about, and that check_document reports the same parse
 * errors as collect_parse_errors while keeping every range inside the text.
 */
#include "chordpro/src/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/parser.h"
#include "chordpro/src/transpose.h"
#include "chordpro/testing/song_corpus.h"

namespace chordpro {
namespace {

// "code: message @ covered text" for each warning, in order.
std::vector<std::string> describe(std::string_view text) {
  // The covered text is the slice from begin to end, so for "{tilte My Song}\n" the
  // unknown-directive line ends "@ tilte" and the missing-title line ends "@ {tilte My Song}".
  std::vector<std::string> out;
  for (const Warning& w : collect_warnings(text)) {
    // Both checks record a range that is reversed or runs past the text before the slice below is
    // taken from it.
    EXPECT_LE(w.range.begin, w.range.end);
    EXPECT_LE(w.range.end, text.size());
    out.push_back(std::string(w.code) + ": " + w.message + " @ " +
                  std::string(text.substr(w.range.begin, w.range.end - w.range.begin)));
  }
  // Order is kept as collect_warnings returns it, so a test also pins down the order of warnings.
  return out;
}

using Lines = std::vector<std::string>;

// Covers unknown directives with and without a suggestion, sections, chords and titles, and inputs
// that are allowed on purpose.
TEST(Warnings, ReportsWhatIsAlmostAlwaysAMistake) {
  // `warnings` holds the expected describe lines in order; an empty list means the text must not
  // warn at all.
  struct Case {
    std::string_view text;
    Lines warnings;
  };
  const Case cases[] = {
      // Unknown directives, with and without a suggestion.
      {"{title: T}\n{tilte: Hallelujah}\n",
       {"unknown-directive: unknown directive `tilte`; did you mean `title`? @ tilte"}},
      {"{title: T}\n{ sbutitle : x}\n",
       {"unknown-directive: unknown directive `sbutitle`; did you mean `subtitle`? @ sbutitle"}},
      {"{title: T}\n{qqqqqq}\n", {"unknown-directive: unknown directive `qqqqqq` @ qqqqqq"}},
      // A selector stays as written; the suggestion is for the name before it.
      {"{title: T}\n{tilte-guitar: x}\n",
       {"unknown-directive: unknown directive `tilte-guitar`; did you mean `title-guitar`? @ "
        "tilte-guitar"}},
      {"{title: T}\n{qqqqqq-guitar: x}\n",
       {"unknown-directive: unknown directive `qqqqqq-guitar` @ qqqqqq-guitar"}},
      {"{tilte My Song}\n",
       {"unknown-directive: unknown directive `tilte`; did you mean `title`? @ tilte",
        "missing-title: song has no title @ {tilte My Song}"}},
      // Accepted on purpose: custom names, overrides, metadata, custom sections, selectors.
      {"{title: T}\n{x_label: a}\n{X_Other}\n{+config.settings.x: 1}\n{meta: album A}\n"
       "{start_of_solo}\n[C]x\n{end_of_solo}\n{textcolour-piano: red}\n",
       {}},
      // Sections.
      {"{title: T}\n{soc}\n[C]la\n{eoc}\n{start_of_verse}\nla\n{end_of_verse}\n", {}},
      {"{title: T}\n{soc}\n[C]la\n\n{sov}\nla\n{eov}\n",
       {"unclosed-section: section `chorus` is not closed @ {soc}"}},
      {"{title: T}\n{start_of_verse}\nla\n",
       {"unclosed-section: section `verse` is not closed @ {start_of_verse}"}},
      {"{title: T}\nla\n{end_of_chorus}\n",
       {"unopened-section: `end_of_chorus` closes no open section @ {end_of_chorus}"}},
      {"{title: T}\n{soc}\nla\n{eov}\n{eoc}\n",
       {"unopened-section: `end_of_verse` closes no open section @ {eov}"}},
      {"{title: T}\n{start_of_tab}\ne|--{sov}--|\n{end_of_tab}\n", {}},
      // Chords: annotations, no-chord marks and defined chords are fine.
      {"{title: T}\n[Am]la [F#m7b5/C#]la [Cmaj7]la [*Riff]x [N.C.]y [NC]z\n", {}},
      {"{title: T}\n[Hm7]la [Chorus]la\n",
       {"unrecognized-chord: unrecognized chord `Hm7` @ Hm7",
        "unrecognized-chord: unrecognized chord `Chorus` @ Chorus"}},
      {"{title: T}\n[Riff1]la\n{define: Riff1 base-fret 1 frets 0 2 2 1 0 0}\n", {}},
      // A dropped line warns of nothing on it.
      {"{title: T}\n[Xyz]la [C\n", {}},
      // Titles.
      {"\n[C]la\n", {"missing-title: song has no title @ [C]la"}},
      {"{meta: title Hallelujah}\nla\n", {}},
      {"{title:}\nla\n", {"missing-title: song has no title @ {title:}"}},
      {"", {}},
      {"\n\n", {}},
      {"{title: A}\n{new_song}\n{artist: B}\n", {"missing-title: song has no title @ {artist: B}"}},
  };
  // Comparing the whole vectors checks count and order as well as content.
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.warnings) << c.text;
}

// Each case must give exactly one warning that carries a fix. For "{title: T}\r\n{sov}\r\nla" the
// inserted `{end_of_verse}` follows a "\r\n", matching the text's line endings, even though the
// input has no final newline.
TEST(Warnings, FixesGiveTheExpectedText) {
  struct Case {
    std::string_view text;
    std::string_view fixed;
    std::string_view title;
  };
  // Renames keep the spacing and selector as written, and the name is lowercased: " SBUTITLE "
  // becomes " subtitle ". A closing directive goes before a blank line, before a new section, or
  // before {new_song}.
  const Case cases[] = {
      {"{title: T}\n{tilte: x}\n", "{title: T}\n{title: x}\n", "Change to `title`"},
      {"{title: T}\n{ SBUTITLE : x}\n", "{title: T}\n{ subtitle : x}\n", "Change to `subtitle`"},
      {"{tilte My Song}\n{t: x}\n", "{title My Song}\n{t: x}\n", "Change to `title`"},
      {"{title: T}\n{sbutitle-Guitar: x}\n", "{title: T}\n{subtitle-Guitar: x}\n",
       "Change to `subtitle-Guitar`"},
      {"{title: T}\n{soc}\n[C]la\n\n{sov}\n{eov}\n",
       "{title: T}\n{soc}\n[C]la\n{end_of_chorus}\n\n{sov}\n{eov}\n", "Insert `{end_of_chorus}`"},
      {"{title: T}\r\n{sov}\r\nla", "{title: T}\r\n{sov}\r\nla\r\n{end_of_verse}",
       "Insert `{end_of_verse}`"},
      {"{title: T}\n{soc}\n{sov}\nx\n{eov}\n",
       "{title: T}\n{soc}\n{end_of_chorus}\n{sov}\nx\n{eov}\n", "Insert `{end_of_chorus}`"},
      {"{title: T}\n{start_of_solo}\n# riff\nx\n{new_song}\n{title: U}\n",
       "{title: T}\n{start_of_solo}\n# riff\nx\n{end_of_solo}\n{new_song}\n{title: U}\n",
       "Insert `{end_of_solo}`"},
  };
  for (const Case& c : cases) {
    const std::vector<Warning> warnings = collect_warnings(c.text);
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    // The ASSERTs stop the case early, so warnings[0] and *fix are only read when both exist.
    ASSERT_TRUE(warnings[0].fix) << c.text;
    EXPECT_EQ(apply_replacements(c.text, {*warnings[0].fix}), c.fixed);
    EXPECT_EQ(warnings[0].fix_title, c.title);
    // A fix that left the section open, or brought in a new fault, would fail here.
    EXPECT_TRUE(collect_warnings(c.fixed).empty()) << c.fixed;
  }
}

// The inputs are two generated corpora, a short text that mixes many faults, and one byte more
// than MAX_INPUT_BYTES.
TEST(Warnings, LeaveTheErrorsAsTheyAre) {
  const std::string texts[] = {
      bench::realistic_songs(200000),
      bench::error_heavy_songs(200000),
      "{tilte: x\n[Hm7]la [C\n{soc}\n{eov}\n{new_song}\n{: x}\n{sov}\n",
      std::string(MAX_INPUT_BYTES + 1, 'a'),
  };
  for (const std::string& text : texts) {
    const CheckedDocument checked = check_document(text);
    // The warning pass must report exactly the parser's own errors, neither adding nor changing
    // any.
    EXPECT_EQ(checked.errors, collect_parse_errors(text));
    for (const Warning& w : checked.warnings) {
      EXPECT_LE(w.range.end, text.size());
      // A fix is optional, so its end is checked only when there is one.
      if (w.fix) {
        EXPECT_LE(w.fix->end, text.size());
      }
    }
  }
  // The corpus songs are well formed and titled: no warning about titles or directives.
  for (const Warning& w : collect_warnings(bench::realistic_songs(200000))) {
    EXPECT_NE(w.code, warning_code::UNKNOWN_DIRECTIVE) << w.message;
    EXPECT_NE(w.code, warning_code::MISSING_TITLE) << w.message;
  }
}

}  // namespace
}  // namespace chordpro
