/*
 * Checks the completion tables and the proposals that complete() returns for one line at a marked
 * cursor: directive names after "{", metadata keys after "{meta:", and chord names after "[". The
 * helpers below split an annotated line into the line text and a cursor offset, counted in UTF-16
 * units or in bytes. They then reduce the optional proposal list to its labels, so each case
 * compares against a plain list. The cases cover the prefix rules, which opening character picks
 * the context, offsets in both encodings, CRLF line ends and a long line full of colons.
 */
#include "lsp/src/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lsp/src/convert.h"
#include "lsp/tests/annotated_line.h"

namespace lsp {
namespace {

using testing::AnnotatedLine;
using Labels = std::vector<std::string>;

// Takes the marker out of the annotated text and asks for completions at its offset. The same flag
// chooses the unit for both the offset and complete(), so the two always count the same way:
// UTF-16 units when true, bytes when false.
std::optional<std::vector<CompletionProposal>> complete_at(std::string_view annotated,
                                                           bool utf16 = true) {
  const AnnotatedLine a(annotated);
  return complete(a.line, a.character(utf16), utf16);
}

// Keeps the labels in proposal order, so every comparison against a Labels list also checks
// ordering.
Labels labels_of(const std::vector<CompletionProposal>& proposals) {
  Labels out;
  for (const CompletionProposal& p : proposals) out.push_back(p.label);
  return out;
}

// Labels proposed at the marker; an empty list stands for the null answer (complete never
// answers with an empty list, which the NullIsNeverAnEmptyList case below checks).
Labels labels_at(std::string_view annotated, bool utf16 = true) {
  const auto proposals = complete_at(annotated, utf16);
  if (proposals) {
    // An engaged but empty answer is flagged here, because the Labels returned below cannot tell
    // it apart from a null answer.
    EXPECT_FALSE(proposals->empty()) << annotated;
  }
  return proposals ? labels_of(*proposals) : Labels{};
}

// The directive names in table order. This is exactly the list expected right after a bare "{".
Labels all_directive_names() {
  Labels out;
  for (const DirectiveCompletion& entry : directive_completions) out.emplace_back(entry.name);
  return out;
}

// Pins the size and the end entries of each table, so any edit to a table shows up here before it
// changes a completion answer.
TEST(Catalogue, TableSizesAndOrder) {
  EXPECT_EQ(directive_docs.size(), 85u);
  EXPECT_EQ(directive_docs.front().name, "title");
  EXPECT_EQ(directive_docs.back().name, "toccolour");
  EXPECT_EQ(short_names.size(), 26u);
  EXPECT_EQ(short_names.front().short_name, "t");
  EXPECT_EQ(short_names.back().full_name, "chordcolour");

  // Asserted rather than expected, because the seam checks below index directive_completions by
  // position.
  ASSERT_EQ(directive_completions.size(), 80u);
  // Rows 1-38, 41-47, 56-85, 48-52 of the catalogue, in that order.
  const std::pair<std::size_t, std::string_view> seams[] = {
      {0, "title"},    {37, "end_of_svg"}, {38, "start_of_textblock"},
      {44, "columns"}, {45, "textfont"},   {74, "toccolour"},
      {75, "define"},  {79, "image"},
  };
  // Each seam is the first or last entry of one run of catalogue rows. Rows 1-38 take indices 0-37
  // and rows 41-47 take 38-44, ending at "columns". Rows 56-85 take 45-74, ending at "toccolour",
  // and rows 48-52 take 75-79. That gives 38 + 7 + 30 + 5 = 80 entries.
  for (const auto& [index, name] : seams)
    EXPECT_EQ(directive_completions[index].name, name) << index;

  EXPECT_EQ(metadata_keys.size(), 18u);
  EXPECT_EQ(metadata_keys[10], "sorttitle");
  EXPECT_EQ(metadata_keys[11], "sortartist");
  // 17 roots times 20 qualities gives the 340 chord proposals checked in the Chords test.
  EXPECT_EQ(chord_roots.size(), 17u);
  EXPECT_EQ(chord_roots.back(), "Gb");
  EXPECT_EQ(chord_qualities.size(), 20u);
  // The first quality is empty, so each bare root is proposed before its qualified forms, e.g. "A"
  // before "Am".
  EXPECT_EQ(chord_qualities.front(), "");
  EXPECT_EQ(chord_qualities.back(), "5");
}

// Compares whole strings byte for byte, so a change to any punctuation or wording in the docs
// fails here.
TEST(Catalogue, ExactTexts) {
  const auto define = find_directive_doc("define");
  ASSERT_TRUE(define);
  EXPECT_EQ(define->signature, "{define: Name frets \xE2\x80\xA6}");  // U+2026, not three dots
  EXPECT_EQ(
      define->description,
      "Defines a custom chord diagram. Syntax: `{define: Am base-fret 1 frets x 0 2 2 1 0}`.");
  const auto sorttitle = find_directive_doc("sorttitle");
  ASSERT_TRUE(sorttitle);
  EXPECT_EQ(sorttitle->description, "Sort key for the title (e.g. omitting \"The\").");
  const auto diagrams = find_directive_doc("diagrams");
  ASSERT_TRUE(diagrams);
  EXPECT_EQ(diagrams->signature, "{diagrams: on|off|guitar|ukulele}");
  const auto textfont = find_directive_doc("textfont");
  ASSERT_TRUE(textfont);
  EXPECT_EQ(textfont->description,
            "Sets the font for lyrics text. Alias: `{tf}`. Takes effect from this point forward.");
}

TEST(Catalogue, Lookups) {
  ASSERT_TRUE(find_directive_doc("title"));
  EXPECT_EQ(find_directive_doc("title")->signature, "{title: Text}");
  // Lookup is case-sensitive, and an empty name finds nothing.
  EXPECT_FALSE(find_directive_doc("Title"));
  EXPECT_FALSE(find_directive_doc(""));

  // resolve_doc_name maps an exact short name to its full name and returns any other input
  // unchanged, including wrongly cased and unknown names. So "col" becomes "columns" while "co"
  // stays "co": a prefix of a short name does not resolve.
  const std::pair<std::string_view, std::string_view> resolved[] = {
      {"soc", "start_of_chorus"},
      {"SOC", "SOC"},
      {"textcolor", "textcolor"},
      {"colb", "column_break"},
      {"col", "columns"},
      {"co", "co"},
      {"t", "title"},
      {"cc", "chordcolour"},
      {"", ""},
  };
  for (const auto& [name, full] : resolved) EXPECT_EQ(resolve_doc_name(name), full) << name;
  // A name that resolves to itself need not have a doc entry: "textcolor" passes through
  // resolution but has no documentation.
  EXPECT_FALSE(find_directive_doc("textcolor"));
}

TEST(Catalogue, DocumentedButNotProposedAndNeither) {
  const Labels proposed = all_directive_names();
  auto is_proposed = [&](std::string_view name) {
    return std::find(proposed.begin(), proposed.end(), name) != proposed.end();
  };
  // These are documented, so they can have docs looked up, yet they are never offered as
  // completions.
  for (std::string_view name :
       {"start_of_musicxml", "end_of_musicxml", "ifdef", "ifndef", "endif"}) {
    EXPECT_TRUE(find_directive_doc(name)) << name;
    EXPECT_FALSE(is_proposed(name)) << name;
  }
  // These are neither documented nor proposed.
  for (std::string_view name :
       {"highlight", "pagetype", "no_diagrams", "start_of_solo", "instrument"}) {
    EXPECT_FALSE(find_directive_doc(name)) << name;
    EXPECT_FALSE(is_proposed(name)) << name;
  }
}

TEST(Catalogue, CompletionDetailsNameTheShortName) {
  int with_detail = 0;
  // Only entries that have a short name carry a detail, so the count matches the 26 short_names
  // checked above.
  for (const DirectiveCompletion& entry : directive_completions)
    with_detail += entry.detail.has_value();
  EXPECT_EQ(with_detail, 26);
  const std::pair<std::size_t, std::string_view> details[] = {
      {0, "alias: t"}, {1, "alias: st"}, {22, "alias: soc"}, {43, "alias: colb"}, {50, "alias: cc"},
  };
  for (const auto& [index, detail] : details) {
    EXPECT_EQ(directive_completions[index].detail, detail) << directive_completions[index].name;
  }
  // "artist" at index 2 has no short name, so its detail is empty.
  EXPECT_FALSE(directive_completions[2].detail);  // "artist"
}

TEST(Completion, DirectiveNames) {
  const auto all = complete_at("{^");
  ASSERT_TRUE(all);
  // A bare "{" proposes every directive_completions entry in table order.
  EXPECT_EQ(labels_of(*all), all_directive_names());
  // Directive proposals carry no documentation of their own; only the detail line naming the
  // alias.
  for (const CompletionProposal& p : *all) {
    EXPECT_EQ(p.kind, COMPLETION_KIND_KEYWORD);
    EXPECT_FALSE(p.documentation);
  }
  EXPECT_EQ(all->front().detail, "alias: t");
  EXPECT_EQ(all->at(2).detail, std::nullopt);

  // Prefix matches keep table order rather than being sorted: subtitle and the two sort keys come
  // before the start_of_ entries.
  EXPECT_EQ(labels_at("{s^"),
            (Labels{"subtitle", "sorttitle", "sortartist", "start_of_chorus", "start_of_verse",
                    "start_of_bridge", "start_of_tab", "start_of_grid", "start_of_abc",
                    "start_of_ly", "start_of_svg", "start_of_textblock"}));
  // A leading space is skipped and matching ignores case. "SO" finds the sort keys only, since
  // "start_of_..." begins with "st".
  EXPECT_EQ(labels_at("{ SO^"), (Labels{"sorttitle", "sortartist"}));
  EXPECT_EQ(labels_at("{\xC2\xA0ti^"),
            (Labels{"title", "time", "titlefont", "titlesize", "titlecolour"}));  // NBSP
  EXPECT_EQ(labels_at("{soc^"), Labels{});  // short names are not matched

  const auto col = complete_at("{col^");
  ASSERT_TRUE(col);
  // Each proposal pairs its label with the keyword kind, the alias detail where one exists and no
  // documentation.
  EXPECT_EQ(*col, (std::vector<CompletionProposal>{
                      {"column_break", COMPLETION_KIND_KEYWORD, "alias: colb", std::nullopt},
                      {"columns", COMPLETION_KIND_KEYWORD, "alias: col", std::nullopt}}));
  // A fully typed name still proposes itself, together with the longer names that start with it.
  const auto title = complete_at("{title^");
  ASSERT_TRUE(title);
  EXPECT_EQ(labels_of(*title), (Labels{"title", "titlefont", "titlesize", "titlecolour"}));
  EXPECT_EQ(title->front().detail, "alias: t");
  EXPECT_FALSE(title->at(1).detail);
}

TEST(Completion, MetadataKeys) {
  const auto all = complete_at("{meta: ^");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 18u);
  // Metadata keys are offered as fields with no detail and a documentation line of the form
  // "Metadata key: <key>".
  EXPECT_EQ(all->front(), (CompletionProposal{"album", COMPLETION_KIND_FIELD, std::nullopt,
                                              "Metadata key: album"}));
  EXPECT_EQ(all->back().documentation, "Metadata key: year");

  struct Case {
    std::string_view annotated;
    Labels labels;
  };
  // Keys match case-insensitively after "meta", even with spaces before the colon, and keep their
  // table order ("time" before "title"). The typed key runs from after the skipped spaces up to
  // the cursor.
  const Case cases[] = {
      {"{Meta : Ti^", {"time", "title"}},
      {"{meta:   a^", {"album", "arranger", "artist"}},
      {"{meta:ar^", {"arranger", "artist"}},
      {"{meta: SORT^", {"sorttitle", "sortartist"}},
      {"{meta:\ta^", {}},   // only spaces are skipped before the key
      {"{meta: ar ^", {}},  // nor is the key trimmed at its end
      {"{meta: sub t^", {}},
      {"{title: ^", {}},   // no other directive gets value proposals
      {"{a:b:^", {}},      // the name runs to the last colon: "a:b"
      {"{meta: x:^", {}},  // likewise "meta: x"
      {"{ :^", {}},
      {"{meta: a^rtist}", {"album", "arranger", "artist"}},  // text after the cursor is ignored
  };
  for (const Case& c : cases) EXPECT_EQ(labels_at(c.annotated), c.labels) << c.annotated;
}

// Chord proposals are the root-by-quality product, filtered by case-sensitive prefix. Slash forms
// appear only once the typed text reaches a root.
TEST(Completion, Chords) {
  const auto all = complete_at("[^");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 340u);
  const Labels labels = labels_of(*all);
  EXPECT_EQ(Labels(labels.begin(), labels.begin() + 6),
            (Labels{"A", "Am", "A7", "Am7", "Amaj7", "AM7"}));
  EXPECT_EQ(all->back().label, "Gb5");
  for (const CompletionProposal& p : *all) {
    EXPECT_EQ(p.kind, COMPLETION_KIND_VALUE);
    EXPECT_FALSE(p.detail);
    EXPECT_FALSE(p.documentation);
    // No slash chords are proposed until a root has been typed.
    EXPECT_EQ(p.label.find('/'), std::string::npos);
  }

  // "A" matches the roots "A", "A#" and "Ab". Only "A" itself gains 17 slash forms: 20 qualities
  // at indices 0-19 plus slashes at 20-36 for "A". Then 20 qualities each for "A#" (37-56) and
  // "Ab" (57-76), giving 77.
  const Labels a = labels_at("[A^");
  ASSERT_EQ(a.size(), 77u);
  EXPECT_EQ(a[19], "A5");
  EXPECT_EQ(a[20], "A/A");
  EXPECT_EQ(a[36], "A/Gb");
  EXPECT_EQ(a[37], "A#");
  EXPECT_EQ(a[57], "Ab");
  EXPECT_EQ(a[76], "Ab5");

  EXPECT_EQ(labels_at("[G/^"),
            (Labels{"G/A", "G/A#", "G/Ab", "G/B", "G/Bb", "G/C", "G/C#", "G/D", "G/D#", "G/Db",
                    "G/E", "G/Eb", "G/F", "G/F#", "G/G", "G/G#", "G/Gb"}));
  // Only "Bb" matches, so the count is 20 qualities plus 17 slash forms, which begin at index 20.
  const Labels bb = labels_at("[Bb^");
  ASSERT_EQ(bb.size(), 37u);
  EXPECT_EQ(bb.front(), "Bb");
  EXPECT_EQ(bb[20], "Bb/A");
  // After a root, the rest of the text filters the qualities: "m" keeps m, m7, maj7, m9, maj9 and
  // m6.
  EXPECT_EQ(labels_at("[C#m^"), (Labels{"C#m", "C#m7", "C#maj7", "C#m9", "C#maj9", "C#m6"}));
  // After the slash, the bass note filters the roots by prefix: "E" keeps E and Eb.
  EXPECT_EQ(labels_at("[Bb/E^"), (Labels{"Bb/E", "Bb/Eb"}));
  // Chord matching is case-sensitive, so a lowercase root finds nothing.
  EXPECT_EQ(labels_at("[a^"), Labels{});
  EXPECT_EQ(labels_at("[ A^"), Labels{});  // the typed part keeps its leading space
}

// The context is chosen by the last unclosed "[" or "{" before the cursor; a closed bracket or no
// opening gives null.
TEST(Completion, ContextComesFromTheNearestOpening) {
  struct Case {
    std::string_view annotated;
    std::size_t count;  // 0 for null
  };
  // Counts are 80 for every directive, 340 for every chord, 4 for the names starting "tit" and 6
  // for "Am" qualities. In "{tit^le: x}" and "[Am^7]" only the text before the cursor counts, and
  // "{title}^" is null because the brace is closed.
  const Case cases[] = {
      {"[Am] ^", 0},      {"[C] {^", 80},      {"{title: x} [^", 340},
      {"Intro: {^", 80},  {"{meta: x}{^", 80}, {"plain lyrics^", 0},
      {"^", 0},           {"^{ti", 0},         {"{[^", 340},
      {"[{^", 80},        {"[C]^", 0},         {"{title}^", 0},
      {"{tit^le: x}", 4}, {"[Am^7]", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(labels_at(c.annotated).size(), c.count) << c.annotated;
}

TEST(Completion, CursorOffsetsInBothEncodings) {
  // U+1F600 takes two UTF-16 units and four bytes before the directive.
  const std::string line = "\xF0\x9F\x98\x80{tit";
  // 6 UTF-16 units is 2 for the emoji plus the 4 characters of "{tit", which is the line end, so
  // all four "tit" names come back.
  EXPECT_EQ(labels_of(*complete(line, 6, true)).size(), 4u);
  // The same end counted in bytes: 4 for the emoji plus 4.
  EXPECT_EQ(labels_of(*complete(line, 8, false)).size(), 4u);
  EXPECT_EQ(labels_of(*complete(line, 3, true)).size(), 80u);    // right after "{"
  EXPECT_EQ(labels_of(*complete(line, 5, false)).size(), 80u);   // likewise in bytes
  EXPECT_FALSE(complete(line, 1, true));                         // inside the surrogate pair
  EXPECT_EQ(labels_of(*complete(line, 1000, true)).size(), 4u);  // past the end: the end
  // The largest offset in bytes is clamped to the end as well.
  EXPECT_EQ(labels_of(*complete(line, UINT32_MAX, false)).size(), 4u);
}

TEST(Completion, CarriageReturnLineEndsBehaveLikeLineFeeds) {
  const std::string crlf = "{title: x}\r\n{tit\r\n[G/\r\n";
  const std::string lf = "{title: x}\n{tit\n[G/\n";
  for (std::size_t line = 0; line < 4; ++line) {
    const auto a = complete(convert::line_at(crlf, line), 1000, true);
    const auto b = complete(convert::line_at(lf, line), 1000, true);
    EXPECT_EQ(a, b) << line;
  }
  // The "\r" is not part of the typed text: "{tit" still proposes its four names.
  EXPECT_EQ(complete(convert::line_at(crlf, 1), 1000, true)->size(), 4u);
}

// A colon-heavy line: cutting the directive name out at every colon would take quadratic time.
TEST(Completion, ManyColonsStayLinear) {
  std::string line = "{meta";
  line.append(4'000'000, ':');
  // The name runs to the last colon, so it is "meta" followed by millions of colons rather than
  // "meta". That gets no value proposals, and the answer is null.
  EXPECT_FALSE(complete(line, UINT32_MAX, true));
}

}  // namespace
}  // namespace lsp
