/*
 * Table-driven tests of DirectiveKind: how names, aliases and prefixes map to tags and canonical
 * forms, the round trip of every fixed tag, splitting a selector at the last hyphen, the section
 * start and end predicates, and value semantics of kinds that carry a payload. They also cover
 * extract_attribute and the Song model's defaults and deep copies. SCOPED_TRACE attaches each
 * input to a failure, so a broken case is named by the name or text it tested.
 */
#include "chordpro/src/ast.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace chordpro {
namespace {

using Tag = DirectiveKind::Tag;

// Only src is set, so image payloads can be told apart by src alone.
ImageAttributes image_with_src(std::string src) {
  ImageAttributes attributes;
  attributes.src = std::move(src);
  return attributes;
}

// text is the payload of custom, config and unknown kinds, and empty for fixed kinds.
struct NameCase {
  std::string_view name;
  Tag tag;
  std::string_view text;       // carried text
  std::string_view canonical;  // canonical_name()
  std::string_view full;       // full_canonical_name()
};

TEST(DirectiveKind, FromNameClassifiesNamesAliasesAndPrefixes) {
  // The cases expect that only ASCII letters are lowercased. Custom section names lose their
  // prefix in text and canonical form ("start_of_Intro" gives "intro"), while config overrides are
  // lowercased and lose "+config.". A bare prefix with nothing after it, or an "x_" name, stays
  // Unknown and keeps the whole lowercased name as text.
  const NameCase cases[] = {
      {"T", Tag::Title, "", "title", "title"},
      {"TITLE", Tag::Title, "", "title", "title"},
      {"st", Tag::Subtitle, "", "subtitle", "subtitle"},
      {"Start_Of_Chorus", Tag::StartOfChorus, "", "start_of_chorus", "start_of_chorus"},
      {"soc", Tag::StartOfChorus, "", "start_of_chorus", "start_of_chorus"},
      {"nodiagrams", Tag::NoDiagrams, "", "no_diagrams", "no_diagrams"},
      {"diagrams", Tag::Diagrams, "", "diagrams", "diagrams"},
      {"textcolor", Tag::TextColour, "", "textcolour", "textcolour"},
      {"tc", Tag::TextColour, "", "textcolour", "textcolour"},
      {"tabcolor", Tag::TabColour, "", "tabcolour", "tabcolour"},
      {"toccolor", Tag::TocColour, "", "toccolour", "toccolour"},
      {"npp", Tag::NewPhysicalPage, "", "new_physical_page", "new_physical_page"},
      {"colb", Tag::ColumnBreak, "", "column_break", "column_break"},
      {"ns", Tag::NewSong, "", "new_song", "new_song"},
      {"sorttitle", Tag::SortTitle, "", "sorttitle", "sorttitle"},
      {"end_of_musicxml", Tag::EndOfMusicxml, "", "end_of_musicxml", "end_of_musicxml"},
      {"transpose", Tag::Transpose, "", "transpose", "transpose"},
      {"meta", Tag::Meta, "", "meta", "meta"},
      {"IMAGE", Tag::Image, "", "image", "image"},
      {"start_of_Intro", Tag::StartOfCustom, "intro", "intro", "start_of_intro"},
      {"end_of_intro", Tag::EndOfCustom, "intro", "intro", "end_of_intro"},
      {"+config.PDF.Fonts", Tag::ConfigOverride, "pdf.fonts", "pdf.fonts", "+config.pdf.fonts"},
      {"start_of_", Tag::Unknown, "start_of_", "start_of_", "start_of_"},
      {"end_of_", Tag::Unknown, "end_of_", "end_of_", "end_of_"},
      {"+config.", Tag::Unknown, "+config.", "+config.", "+config."},
      {"x_MyDirective", Tag::Unknown, "x_mydirective", "x_mydirective", "x_mydirective"},
      {"", Tag::Unknown, "", "", ""},
      // Aliases exist only where listed: no short form for tabfont, no "color" for non-colours.
      {"tbf", Tag::Unknown, "tbf", "tbf", "tbf"},
      {"titlefnt", Tag::Unknown, "titlefnt", "titlefnt", "titlefnt"},
      {"h", Tag::Unknown, "h", "h", "h"},
      // Only ASCII letters are lowercased.
      {"TÍTLE", Tag::Unknown, "tÍtle", "tÍtle", "tÍtle"},
  };
  // Each case checks all four accessors, so an alias that maps to the right tag but the wrong
  // canonical form still fails.
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectiveKind kind = DirectiveKind::from_name(c.name);
    EXPECT_EQ(kind.tag(), c.tag);
    EXPECT_EQ(kind.text(), c.text);
    EXPECT_EQ(kind.canonical_name(), c.canonical);
    EXPECT_EQ(kind.full_canonical_name(), c.full);
  }
}

// Every fixed kind comes back from its own canonical name, and the names are all distinct.
TEST(DirectiveKind, CanonicalNamesRoundTrip) {
  // A repeated full name would fail the insert, which catches two tags sharing a canonical name.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < DirectiveKind::VARIANT_COUNT; ++i) {
    // Casting each index to Tag assumes the tags are numbered from 0 to VARIANT_COUNT - 1 without
    // gaps.
    const auto tag = static_cast<Tag>(i);
    // These kinds take their name from their payload, so a payload-less kind has no name to
    // round-trip.
    if (tag == Tag::StartOfCustom || tag == Tag::EndOfCustom || tag == Tag::ConfigOverride ||
        tag == Tag::Unknown) {
      continue;
    }
    const DirectiveKind kind(tag);
    const std::string name = kind.full_canonical_name();
    EXPECT_FALSE(name.empty()) << i;
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(DirectiveKind::from_name(name).tag(), tag) << name;
  }
  // 85 fixed kinds: adding or removing a tag requires changing this count.
  EXPECT_EQ(seen.size(), 85u);
}

struct SelectorCase {
  std::string_view name;
  Tag tag;
  std::string_view text;
  std::optional<std::string> selector;
};

TEST(DirectiveKind, ResolveWithSelectorSplitsAtTheLastHyphen) {
  // The cases expect the selector to be lowercased ("soc-Guitar" gives "guitar"), and no split
  // when the hyphen is first or last. "comment-x-y" stays Unknown with no selector. A custom
  // section splits at the last hyphen ("start_of_a-b-c" gives "a-b" and "c"), a config override is
  // never split, and spaces in a custom name are kept.
  const SelectorCase cases[] = {
      {"textfont-piano", Tag::TextFont, "", "piano"},
      {"soc-Guitar", Tag::StartOfChorus, "", "guitar"},
      {"meta-guitar", Tag::Meta, "", "guitar"},
      {"title-guitar", Tag::Title, "", "guitar"},
      {"comment-x-y", Tag::Unknown, "comment-x-y", std::nullopt},
      {"title-", Tag::Unknown, "title-", std::nullopt},
      {"-title", Tag::Unknown, "-title", std::nullopt},
      {"start_of_chorus-", Tag::StartOfCustom, "chorus-", std::nullopt},
      {"start_of_a-b-c", Tag::StartOfCustom, "a-b", "c"},
      {"start_of_intro-piano", Tag::StartOfCustom, "intro", "piano"},
      {"+config.a-b", Tag::ConfigOverride, "a-b", std::nullopt},
      {"x-y", Tag::Unknown, "x-y", std::nullopt},
      {"title", Tag::Title, "", std::nullopt},
      {"start_of_part two", Tag::StartOfCustom, "part two", std::nullopt},
  };
  for (const SelectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [kind, selector] = DirectiveKind::resolve_with_selector(c.name);
    EXPECT_EQ(kind.tag(), c.tag);
    EXPECT_EQ(kind.text(), c.text);
    EXPECT_EQ(selector, c.selector);
  }
}

// Which directives open and close a section environment; "chorus" recalls one and does neither.
TEST(DirectiveKind, SectionStartsAndEnds) {
  struct Case {
    std::string_view name;
    bool start;
    bool end;
  };
  // Every short alias (sob, sot, sog) counts like its long form. "chorus" only recalls a chorus,
  // and bare prefixes are Unknown, so none of these opens or closes a section.
  const Case cases[] = {
      {"soc", true, false},
      {"start_of_verse", true, false},
      {"sob", true, false},
      {"sot", true, false},
      {"sog", true, false},
      {"start_of_abc", true, false},
      {"start_of_ly", true, false},
      {"start_of_svg", true, false},
      {"start_of_textblock", true, false},
      {"start_of_musicxml", true, false},
      {"start_of_intro", true, false},
      {"eoc", false, true},
      {"end_of_verse", false, true},
      {"eob", false, true},
      {"eot", false, true},
      {"eog", false, true},
      {"end_of_abc", false, true},
      {"end_of_ly", false, true},
      {"end_of_svg", false, true},
      {"end_of_textblock", false, true},
      {"end_of_musicxml", false, true},
      {"end_of_intro", false, true},
      {"chorus", false, false},
      {"start_of_", false, false},
      {"end_of_", false, false},
      {"title", false, false},
      {"x", false, false},
  };
  for (const Case& c : cases) {
    const DirectiveKind kind = DirectiveKind::from_name(c.name);
    EXPECT_EQ(is_section_start(kind), c.start) << c.name;
    EXPECT_EQ(is_section_end(kind), c.end) << c.name;
  }
}

// Copies own their payload: changing a copy's image must not show through the original.
TEST(DirectiveKind, ValueSemantics) {
  DirectiveKind original = DirectiveKind::image(image_with_src("a.png"));
  DirectiveKind copy = original;
  EXPECT_EQ(copy, original);
  ASSERT_NE(copy.image(), nullptr);
  // Different addresses show the copy owns its own image rather than sharing the original's.
  EXPECT_NE(copy.image(), original.image());
  copy = DirectiveKind::image(image_with_src("b.png"));
  EXPECT_EQ(original.image()->src, "a.png");
  EXPECT_NE(copy, original);

  // A kind read from the bare name "image" equals the default Image kind, whose src is empty.
  EXPECT_EQ(DirectiveKind::from_name("image"), DirectiveKind(Tag::Image));
  EXPECT_EQ(DirectiveKind::from_name("image").image()->src, "");
  EXPECT_EQ(DirectiveKind(Tag::Title).image(), nullptr);
  // Equality compares payloads, so metas differ by key and an Unknown named "meta" differs from
  // Tag::Meta.
  EXPECT_NE(DirectiveKind::meta("a"), DirectiveKind::meta("b"));
  EXPECT_NE(DirectiveKind::unknown("meta"), DirectiveKind(Tag::Meta));
  EXPECT_EQ(DirectiveKind(), DirectiveKind::from_name(""));

  DirectiveKind moved = std::move(copy);
  EXPECT_EQ(moved.image()->src, "b.png");
  DirectiveKind& self = moved;
  // Assigning through a reference to itself must not free the payload before copying it.
  moved = self;  // self-assignment keeps the payload
  EXPECT_EQ(moved.image()->src, "b.png");
}

struct AttributeCase {
  std::string_view text;
  std::string_view name;
  std::optional<std::string> value;
  std::string_view rest;
};

TEST(ExtractAttribute, RemovesTheAttributeAndReturnsItsValue) {
  // The cases expect a whole, case-sensitive word match ("xdisplay" and "Display" do not match),
  // and quoted values that may hold spaces, an unclosed quote running to the end. An empty value
  // is allowed, blanks after "=" are skipped so the value is the next word, and the remaining
  // words are rejoined with single spaces, tabs included.
  const AttributeCase cases[] = {
      {"Am base-fret 1 display=Amin frets x 0 2 2 1 0", "display", "Amin",
       "Am base-fret 1 frets x 0 2 2 1 0"},
      {"Am base-fret 1 display=\"A minor\" frets x 0 2 2 1 0", "display", "A minor",
       "Am base-fret 1 frets x 0 2 2 1 0"},
      {"format=%{root}", "format", "%{root}", ""},
      {"xdisplay=1", "display", std::nullopt, "xdisplay=1"},
      {"a=1 display=2", "display", "2", "a=1"},
      {"xdisplay=1 display=2 z", "display", "2", "xdisplay=1 z"},
      {"a display=\"open quote runs on", "display", "open quote runs on", "a"},
      {"display= format=x", "display", "", "format=x"},
      {"display=", "display", "", ""},
      {"a display=   b c", "display", "b", "a c"},
      {"Display=x", "display", std::nullopt, "Display=x"},
      {"a\tdisplay=x\tb", "display", "x", "a b"},
      {"", "display", std::nullopt, ""},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // extract_attribute edits its argument in place, so each case works on its own copy.
    std::string text(c.text);
    EXPECT_EQ(extract_attribute(text, c.name), c.value);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(SongModel, NewSongIsEmpty) {
  const Song song{};
  // A default Song has every optional field unset and every list empty.
  EXPECT_FALSE(song.title || song.album || song.year || song.key || song.tempo || song.time ||
               song.capo || song.sorttitle || song.sortartist || song.copyright || song.duration);
  EXPECT_TRUE(song.subtitles.empty() && song.artists.empty() && song.composers.empty() &&
              song.lyricists.empty() && song.keys.empty() && song.tempos.empty() &&
              song.times.empty() && song.arrangers.empty() && song.tags.empty() &&
              song.custom.empty() && song.lines.empty());
}

// A copied song is independent of the original down to the chord definitions.
TEST(SongModel, CopiesAreDeepAndCompareByValue) {
  Song song;
  song.title = "A";
  Line lyrics{
      Line::Lyrics{{LyricsSegment{Chord{"Am", parse_chord("Am"), std::nullopt}, "la", {}}}}};
  song.lines.push_back(lyrics);
  song.lines.push_back(Line{Directive{
      "image", "src=a.png", DirectiveKind::image(image_with_src("a.png")), std::nullopt}});
  song.lines.push_back(Line{Line::Comment{CommentStyle::Italic, "x"}});
  song.lines.push_back(Line{Line::Empty{}});

  Song copy = song;
  EXPECT_EQ(copy, song);
  // Changing only the copy's chord display must leave the original's unset, which shows the chord
  // inside a lyrics segment is copied by value.
  std::get<Line::Lyrics>(copy.lines[0].value).segments[0].chord->display = "A-minor";
  EXPECT_NE(copy, song);
  EXPECT_FALSE(std::get<Line::Lyrics>(song.lines[0].value).segments[0].chord->display);
  // Comment style is part of equality: the same text in another style compares unequal.
  EXPECT_NE((Line{Line::Comment{CommentStyle::Normal, "x"}}),
            (Line{Line::Comment{CommentStyle::Italic, "x"}}));
}

}  // namespace
}  // namespace chordpro
