/*
 * Builds the server's constant directive vocabulary, exposes it through fixed-size spans, and
 * proposes completions for the text before the cursor on one line. Compile-time checks tie the
 * completion list to the documentation rows and the short names, so a mismatch between the tables
 * stops the build. complete() scans the line up to the cursor to find the innermost open "{" or
 * "[". It then filters the directive names, the metadata keys of "{meta:" or the generated chord
 * names by prefix, in table order. The lookup functions scan the tables linearly.
 */
#include "lsp/src/completion.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "chordpro/src/text.h"
#include "lsp/src/encoding.h"

namespace lsp {

namespace {

// Documentation rows, one per directive name; the names must be unique (checked below), and
// find_directive_doc scans them in this order.
constexpr std::array<DirectiveDoc, DIRECTIVE_DOC_COUNT> DOCS{{
    {"title", "{title: Text}", "Sets the song title. Shown in the header on the first page."},
    {"subtitle", "{subtitle: Text}",
     "Sets the subtitle (e.g. artist name). Shown below the title."},
    {"artist", "{artist: Name}", "Sets the artist / performer name."},
    {"composer", "{composer: Name}", "Sets the composer name."},
    {"lyricist", "{lyricist: Name}", "Sets the lyricist name."},
    {"album", "{album: Name}", "Sets the album name."},
    {"year", "{year: YYYY}", "Sets the publication year."},
    {"key", "{key: Key}", "Sets the song key (e.g. `Am`, `C`)."},
    {"tempo", "{tempo: BPM}", "Sets the tempo in beats per minute."},
    {"time", "{time: N/D}", "Sets the time signature (e.g. `4/4`, `3/4`)."},
    {"capo", "{capo: N}", "Indicates the capo position (fret number)."},
    {"sorttitle", "{sorttitle: Text}", "Sort key for the title (e.g. omitting \"The\")."},
    {"sortartist", "{sortartist: Text}", "Sort key for the artist name."},
    {"arranger", "{arranger: Name}", "Sets the arranger name."},
    {"copyright", "{copyright: Text}", "Sets the copyright notice."},
    {"duration", "{duration: M:SS}", "Sets the song duration (e.g. `3:45`)."},
    {"tag", "{tag: Label}", "Attaches an arbitrary tag label to the song."},
    {"transpose", "{transpose: N}", "Transposes all chords by `N` semitones (can be negative)."},
    {"new_song", "{new_song}", "Starts a new song in a multi-song file. Alias: `{ns}`."},
    {"comment", "{comment: Text}", "Displays a comment box in the rendered output. Alias: `{c}`."},
    {"comment_italic", "{comment_italic: Text}", "Displays an italicised comment. Alias: `{ci}`."},
    {"comment_box", "{comment_box: Text}", "Displays a boxed comment. Alias: `{cb}`."},
    {"start_of_chorus", "{start_of_chorus}", "Opens a chorus section. Alias: `{soc}`."},
    {"end_of_chorus", "{end_of_chorus}", "Closes a chorus section. Alias: `{eoc}`."},
    {"start_of_verse", "{start_of_verse}", "Opens a verse section. Alias: `{sov}`."},
    {"end_of_verse", "{end_of_verse}", "Closes a verse section. Alias: `{eov}`."},
    {"start_of_bridge", "{start_of_bridge}", "Opens a bridge section. Alias: `{sob}`."},
    {"end_of_bridge", "{end_of_bridge}", "Closes a bridge section. Alias: `{eob}`."},
    {"start_of_tab", "{start_of_tab}", "Opens a guitar tab section. Alias: `{sot}`."},
    {"end_of_tab", "{end_of_tab}", "Closes a guitar tab section. Alias: `{eot}`."},
    {"start_of_grid", "{start_of_grid}", "Opens a chord grid section. Alias: `{sog}`."},
    {"end_of_grid", "{end_of_grid}", "Closes a chord grid section. Alias: `{eog}`."},
    {"start_of_abc", "{start_of_abc}", "Opens an ABC notation delegate block."},
    {"end_of_abc", "{end_of_abc}", "Closes an ABC notation delegate block."},
    {"start_of_ly", "{start_of_ly}", "Opens a Lilypond notation delegate block."},
    {"end_of_ly", "{end_of_ly}", "Closes a Lilypond notation delegate block."},
    {"start_of_svg", "{start_of_svg}", "Opens a raw SVG delegate block."},
    {"end_of_svg", "{end_of_svg}", "Closes a raw SVG delegate block."},
    {"start_of_musicxml", "{start_of_musicxml}",
     "Opens a MusicXML delegate block (rendered via MuseScore)."},
    {"end_of_musicxml", "{end_of_musicxml}", "Closes a MusicXML delegate block."},
    {"start_of_textblock", "{start_of_textblock}", "Opens a verbatim text block."},
    {"end_of_textblock", "{end_of_textblock}", "Closes a verbatim text block."},
    {"chorus", "{chorus}", "Recalls (repeats) the most recent chorus."},
    {"new_page", "{new_page}", "Forces a page break. Alias: `{np}`."},
    {"new_physical_page", "{new_physical_page}", "Forces a physical page break. Alias: `{npp}`."},
    {"column_break", "{column_break}", "Forces a column break. Alias: `{colb}`."},
    {"columns", "{columns: N}", "Sets the number of columns. Alias: `{col}`."},
    {"define", "{define: Name frets \xE2\x80\xA6}",
     "Defines a custom chord diagram. Syntax: `{define: Am base-fret 1 frets x 0 2 2 1 0}`."},
    {"chord", "{chord: Name}", "Renders a chord diagram inline in the text."},
    {"diagrams", "{diagrams: on|off|guitar|ukulele}", "Controls chord diagram rendering."},
    {"meta", "{meta: Key Value}", "Sets an arbitrary metadata key/value pair."},
    {"image", "{image: path}",
     "Embeds an image. Accepts `src=`, `width=`, `height=`, `scale=`, `align=` attributes."},
    {"ifdef", "{ifdef: KEY}", "Includes the following block only if KEY is defined."},
    {"ifndef", "{ifndef: KEY}", "Includes the following block only if KEY is not defined."},
    {"endif", "{endif}", "Closes an `{ifdef}` or `{ifndef}` block."},
    {"textfont", "{textfont: Font}",
     "Sets the font for lyrics text. Alias: `{tf}`. Takes effect from this point forward."},
    {"textsize", "{textsize: N}", "Sets the point size for lyrics text. Alias: `{ts}`."},
    {"textcolour", "{textcolour: Colour}",
     "Sets the colour for lyrics text (CSS colour name or `#RRGGBB`). Alias: `{tc}`."},
    {"chordfont", "{chordfont: Font}", "Sets the font for chord names. Alias: `{cf}`."},
    {"chordsize", "{chordsize: N}", "Sets the point size for chord names. Alias: `{cs}`."},
    {"chordcolour", "{chordcolour: Colour}", "Sets the colour for chord names. Alias: `{cc}`."},
    {"tabfont", "{tabfont: Font}", "Sets the font for tab sections."},
    {"tabsize", "{tabsize: N}", "Sets the point size for tab sections."},
    {"tabcolour", "{tabcolour: Colour}", "Sets the colour for tab sections."},
    {"titlefont", "{titlefont: Font}", "Sets the font for the song title."},
    {"titlesize", "{titlesize: N}", "Sets the point size for the song title."},
    {"titlecolour", "{titlecolour: Colour}", "Sets the colour for the song title."},
    {"chorusfont", "{chorusfont: Font}", "Sets the font for chorus section text."},
    {"chorussize", "{chorussize: N}", "Sets the point size for chorus section text."},
    {"choruscolour", "{choruscolour: Colour}", "Sets the colour for chorus section text."},
    {"footerfont", "{footerfont: Font}", "Sets the font for page footers."},
    {"footersize", "{footersize: N}", "Sets the point size for page footers."},
    {"footercolour", "{footercolour: Colour}", "Sets the colour for page footers."},
    {"headerfont", "{headerfont: Font}", "Sets the font for page headers."},
    {"headersize", "{headersize: N}", "Sets the point size for page headers."},
    {"headercolour", "{headercolour: Colour}", "Sets the colour for page headers."},
    {"labelfont", "{labelfont: Font}", "Sets the font for section labels."},
    {"labelsize", "{labelsize: N}", "Sets the point size for section labels."},
    {"labelcolour", "{labelcolour: Colour}", "Sets the colour for section labels."},
    {"gridfont", "{gridfont: Font}", "Sets the font for chord grid text."},
    {"gridsize", "{gridsize: N}", "Sets the point size for chord grid text."},
    {"gridcolour", "{gridcolour: Colour}", "Sets the colour for chord grid text."},
    {"tocfont", "{tocfont: Font}", "Sets the font for the table of contents."},
    {"tocsize", "{tocsize: N}", "Sets the point size for the table of contents."},
    {"toccolour", "{toccolour: Colour}", "Sets the colour for the table of contents."},
}};

// Each short name maps to one full name; resolve_doc_name returns the first row whose short name
// matches, and the completion check below requires the completion entry of each full name here to
// carry "alias: " and its short name.
constexpr std::array<ShortName, SHORT_NAME_COUNT> SHORT_NAMES{{
    {"t", "title"},
    {"st", "subtitle"},
    {"ns", "new_song"},
    {"c", "comment"},
    {"ci", "comment_italic"},
    {"cb", "comment_box"},
    {"soc", "start_of_chorus"},
    {"eoc", "end_of_chorus"},
    {"sov", "start_of_verse"},
    {"eov", "end_of_verse"},
    {"sob", "start_of_bridge"},
    {"eob", "end_of_bridge"},
    {"sot", "start_of_tab"},
    {"eot", "end_of_tab"},
    {"sog", "start_of_grid"},
    {"eog", "end_of_grid"},
    {"np", "new_page"},
    {"npp", "new_physical_page"},
    {"colb", "column_break"},
    {"col", "columns"},
    {"tf", "textfont"},
    {"ts", "textsize"},
    {"tc", "textcolour"},
    {"cf", "chordfont"},
    {"cs", "chordsize"},
    {"cc", "chordcolour"},
}};

// Catalogue rows 1-38, 41-47, 56-85, then 48-52: the delegate blocks for MusicXML and the
// conditional directives are documented but not proposed.
constexpr std::array<DirectiveCompletion, DIRECTIVE_COMPLETION_COUNT> COMPLETIONS{{
    {"title", "alias: t"},
    {"subtitle", "alias: st"},
    {"artist", std::nullopt},
    {"composer", std::nullopt},
    {"lyricist", std::nullopt},
    {"album", std::nullopt},
    {"year", std::nullopt},
    {"key", std::nullopt},
    {"tempo", std::nullopt},
    {"time", std::nullopt},
    {"capo", std::nullopt},
    {"sorttitle", std::nullopt},
    {"sortartist", std::nullopt},
    {"arranger", std::nullopt},
    {"copyright", std::nullopt},
    {"duration", std::nullopt},
    {"tag", std::nullopt},
    {"transpose", std::nullopt},
    {"new_song", "alias: ns"},
    {"comment", "alias: c"},
    {"comment_italic", "alias: ci"},
    {"comment_box", "alias: cb"},
    {"start_of_chorus", "alias: soc"},
    {"end_of_chorus", "alias: eoc"},
    {"start_of_verse", "alias: sov"},
    {"end_of_verse", "alias: eov"},
    {"start_of_bridge", "alias: sob"},
    {"end_of_bridge", "alias: eob"},
    {"start_of_tab", "alias: sot"},
    {"end_of_tab", "alias: eot"},
    {"start_of_grid", "alias: sog"},
    {"end_of_grid", "alias: eog"},
    {"start_of_abc", std::nullopt},
    {"end_of_abc", std::nullopt},
    {"start_of_ly", std::nullopt},
    {"end_of_ly", std::nullopt},
    {"start_of_svg", std::nullopt},
    {"end_of_svg", std::nullopt},
    {"start_of_textblock", std::nullopt},
    {"end_of_textblock", std::nullopt},
    {"chorus", std::nullopt},
    {"new_page", "alias: np"},
    {"new_physical_page", "alias: npp"},
    {"column_break", "alias: colb"},
    {"columns", "alias: col"},
    {"textfont", "alias: tf"},
    {"textsize", "alias: ts"},
    {"textcolour", "alias: tc"},
    {"chordfont", "alias: cf"},
    {"chordsize", "alias: cs"},
    {"chordcolour", "alias: cc"},
    {"tabfont", std::nullopt},
    {"tabsize", std::nullopt},
    {"tabcolour", std::nullopt},
    {"titlefont", std::nullopt},
    {"titlesize", std::nullopt},
    {"titlecolour", std::nullopt},
    {"chorusfont", std::nullopt},
    {"chorussize", std::nullopt},
    {"choruscolour", std::nullopt},
    {"footerfont", std::nullopt},
    {"footersize", std::nullopt},
    {"footercolour", std::nullopt},
    {"headerfont", std::nullopt},
    {"headersize", std::nullopt},
    {"headercolour", std::nullopt},
    {"labelfont", std::nullopt},
    {"labelsize", std::nullopt},
    {"labelcolour", std::nullopt},
    {"gridfont", std::nullopt},
    {"gridsize", std::nullopt},
    {"gridcolour", std::nullopt},
    {"tocfont", std::nullopt},
    {"tocsize", std::nullopt},
    {"toccolour", std::nullopt},
    {"define", std::nullopt},
    {"chord", std::nullopt},
    {"diagrams", std::nullopt},
    {"meta", std::nullopt},
    {"image", std::nullopt},
}};

// Proposed after "{meta:" in this order; unlike the completion list, these keys are not checked
// against DOCS ("instrument" has no documentation row).
constexpr std::array<std::string_view, METADATA_KEY_COUNT> METADATA_KEYS{
    "album",    "arranger",   "artist", "capo",     "composer",  "copyright",
    "duration", "instrument", "key",    "lyricist", "sorttitle", "sortartist",
    "subtitle", "tag",        "tempo",  "time",     "title",     "year",
};

// Sharp and flat spellings both appear; the same list serves as the roots of plain chords and as
// the bass notes of slash chords, and its order is the order of the proposals.
constexpr std::array<std::string_view, CHORD_ROOT_COUNT> CHORD_ROOTS{
    "A", "A#", "Ab", "B", "Bb", "C", "C#", "D", "D#", "Db", "E", "Eb", "F", "F#", "G", "G#", "Gb",
};

// Appended to each root; prefix matching means typed "Am" yields "Am", "Am7", "Amaj7", "Am9",
// "Amaj9" and "Am6", since "maj" also starts with "m".
constexpr std::array<std::string_view, CHORD_QUALITY_COUNT> CHORD_QUALITIES{
    "",     "m",    "7", "m7", "maj7", "M7", "dim", "dim7", "aug", "sus2",
    "sus4", "add9", "9", "m9", "maj9", "11", "13",  "6",    "m6",  "5",
};

// The completion list agrees with the other two tables: every entry is documented, and its
// detail names exactly the short name that maps to it.
constexpr bool completions_agree_with_catalogue() {
  // Runs only at compile time, so the nested linear scans (80 entries against 85 rows and 26 short
  // names) cost nothing at run time.
  for (const DirectiveCompletion& entry : COMPLETIONS) {
    bool documented = false;
    for (const DirectiveDoc& doc : DOCS) documented = documented || doc.name == entry.name;
    if (!documented) return false;
    std::optional<std::string_view> short_name;
    for (const ShortName& pair : SHORT_NAMES) {
      // No break: if two short names mapped to the same full name, the last one would be the one
      // the detail must name.
      if (pair.full_name == entry.name) short_name = pair.short_name;
    }
    // An entry has a detail exactly when some short name maps to it, so an alias can be neither
    // forgotten nor invented.
    if (short_name.has_value() != entry.detail.has_value()) return false;
    // "alias: " is seven characters, so substr(7) of "alias: soc" is "soc", which must equal the
    // mapped short name.
    if (short_name &&
        (!entry.detail->starts_with("alias: ") || entry.detail->substr(7) != *short_name)) {
      return false;
    }
  }
  return true;
}
// Makes any disagreement between the three tables a compile error rather than a wrong tooltip.
static_assert(completions_agree_with_catalogue());

// Duplicate names would leave every row after the first unreachable through find_directive_doc.
constexpr bool doc_names_are_unique() {
  for (std::size_t i = 0; i < DOCS.size(); ++i) {
    for (std::size_t j = i + 1; j < DOCS.size(); ++j) {
      if (DOCS[i].name == DOCS[j].name) return false;
    }
  }
  return true;
}
// Checked at compile time like the table agreement above.
static_assert(doc_names_are_unique());

}  // namespace

// constinit forces constant initialisation, so static initialisers in other translation units can
// read these spans without depending on initialisation order; the span extents must match the
// header's count constants.
constinit const std::span<const DirectiveDoc, DIRECTIVE_DOC_COUNT> directive_docs{DOCS};
constinit const std::span<const ShortName, SHORT_NAME_COUNT> short_names{SHORT_NAMES};
constinit const std::span<const DirectiveCompletion, DIRECTIVE_COMPLETION_COUNT>
    directive_completions{COMPLETIONS};
constinit const std::span<const std::string_view, METADATA_KEY_COUNT> metadata_keys{METADATA_KEYS};
constinit const std::span<const std::string_view, CHORD_ROOT_COUNT> chord_roots{CHORD_ROOTS};
constinit const std::span<const std::string_view, CHORD_QUALITY_COUNT> chord_qualities{
    CHORD_QUALITIES};

// Exact, case-sensitive match on the full name; a short name finds nothing unless it is first
// passed through resolve_doc_name. The returned row views string literals, so it stays valid for
// the whole program.
std::optional<DirectiveDoc> find_directive_doc(std::string_view name) {
  for (const DirectiveDoc& doc : DOCS) {
    if (doc.name == name) return doc;
  }
  return std::nullopt;
}

// When `name` is not a short name, the result is the caller's own view, so it lives only as long
// as the caller's text.
std::string_view resolve_doc_name(std::string_view name) {
  for (const ShortName& pair : SHORT_NAMES) {
    if (pair.short_name == name) return pair.full_name;
  }
  return name;
}

namespace {

// An empty `typed` matches all 80 entries; the order is the table's, not alphabetical.
std::vector<CompletionProposal> directive_proposals(std::string_view typed) {
  std::vector<CompletionProposal> out;
  for (const DirectiveCompletion& entry : COMPLETIONS) {
    // Matching is by plain prefix; callers pass text already trimmed and lowercased.
    if (!entry.name.starts_with(typed)) continue;
    CompletionProposal& item = out.emplace_back();
    item.label = entry.name;
    item.kind = COMPLETION_KIND_KEYWORD;
    // The detail is copied out of the static table into the proposal's own string.
    if (entry.detail) item.detail = std::string(*entry.detail);
  }
  return out;
}

// Same prefix filtering as the directive proposals; an empty value proposes all 18 keys.
std::vector<CompletionProposal> metadata_proposals(std::string_view typed) {
  std::vector<CompletionProposal> out;
  for (std::string_view key : METADATA_KEYS) {
    if (!key.starts_with(typed)) continue;
    CompletionProposal& item = out.emplace_back();
    item.label = key;
    item.kind = COMPLETION_KIND_FIELD;
    // For example, "tempo" gets the documentation "Metadata key: tempo".
    item.documentation = "Metadata key: " + std::string(key);
  }
  return out;
}

// Case-sensitive and untrimmed: "[a" and "[ A" match nothing. Slash chords of a root follow its
// plain chords, and only once the typed text has committed to that root.
std::vector<CompletionProposal> chord_proposals(std::string_view typed) {
  // One label buffer is reused for every candidate, and only the matching ones are copied into the
  // result.
  std::vector<CompletionProposal> out;
  std::string label;
  for (std::string_view root : CHORD_ROOTS) {
    for (std::string_view quality : CHORD_QUALITIES) {
      label.assign(root).append(quality);
      if (label.starts_with(typed))
        out.push_back({label, COMPLETION_KIND_VALUE, std::nullopt, std::nullopt});
    }
    // Slash chords need a non-empty typed text that begins with this root. "C" starts with root
    // "C" but not "C#", so typing "C/" gives C/A through C/Gb, and typing "C#" gives the C# slash
    // chords. An empty typed text gives the 340 plain chords only.
    if (typed.empty() || !typed.starts_with(root)) continue;
    for (std::string_view bass : CHORD_ROOTS) {
      label.assign(root).append("/").append(bass);
      // The prefix test still applies, so typed "C#" also passes the check at 402 for root "C",
      // but no "C/..." label starts with "C#".
      if (label.starts_with(typed))
        out.push_back({label, COMPLETION_KIND_VALUE, std::nullopt, std::nullopt});
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<CompletionProposal>> complete(std::string_view line,
                                                        std::uint32_t character, bool utf16) {
  // Only the text before the cursor is scanned, so whatever follows the cursor on the line cannot
  // close a brace or bracket that is still open.
  const std::string_view prefix =
      line.substr(0, encoding::lsp_char_to_byte(line, character, utf16));

  // The structural characters are ASCII, so a byte scan sees exactly the characters a
  // character scan sees. The directive name is cut out once at the end rather than at every
  // colon: only the one after the last colon can be used, and a line of many colons must not
  // cost quadratic time.
  constexpr std::size_t NONE = std::string_view::npos;
  bool in_brace = false;
  bool in_bracket = false;
  bool after_colon = false;
  std::size_t brace = NONE;    // the last "{"
  std::size_t bracket = NONE;  // the last "["
  std::size_t colon = NONE;    // the last ":" seen inside braces
  // The state tracks the innermost opening. "{" clears the bracket state and the colon flag, and
  // "[" clears the brace state. As a result, at most one of in_brace and in_bracket holds at the
  // end. `colon` is not reset at "{", but it is read only when after_colon is set, and that
  // requires a colon after the last "{".
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    switch (prefix[i]) {
      case '{':
        in_brace = true;
        in_bracket = false;
        after_colon = false;
        brace = i;
        break;
      case '}':
        in_brace = false;
        after_colon = false;
        break;
      case '[':
        in_bracket = true;
        in_brace = false;
        bracket = i;
        break;
      // After "]" nothing is open, even inside a directive: "[" already cleared in_brace, so "{c:
      // [Am] " proposes nothing.
      case ']': in_bracket = false; break;
      case ':':
        if (in_brace) {
          assert(brace != NONE && "invariant: ':' inside in_brace always follows a scanned '{'");
          after_colon = true;
          colon = i;
        }
        break;
      default: break;
    }
  }

  std::vector<CompletionProposal> proposals;
  // A bracket opened after the last brace wins, so "{title: [G" proposes chords.
  if (in_bracket) {
    assert(bracket != NONE && "invariant: in_bracket requires a scanned `[`");
    // The chord text goes in untrimmed and with its case kept, so "[ A" matches nothing.
    proposals = chord_proposals(prefix.substr(bracket + 1));
  } else if (!in_brace) {
    // Nothing is open before the cursor, for example plain lyrics or text after "}", so the
    // protocol gets null.
    return std::nullopt;
  } else if (!after_colon) {
    assert(brace != NONE && "invariant: in_brace requires a scanned `{`");
    // Trimmed and lowercased, so "{ Sta" filters with "sta" and proposes every start_of_*
    // directive.
    proposals = directive_proposals(
        chordpro::text::ascii_lowercase(chordpro::text::trim(prefix.substr(brace + 1))));
  } else {
    // Between the "{" and the last colon, so a second colon becomes part of the name.
    const std::string name = chordpro::text::ascii_lowercase(
        chordpro::text::trim(prefix.substr(brace + 1, colon - brace - 1)));
    // Only the value of a meta directive is completed; "{title: " gives null. A second colon joins
    // the name, so "{meta:a:" reads the name "meta:a" and also gives null.
    if (name != "meta") return std::nullopt;
    std::string_view value = prefix.substr(colon + 1);
    // find_first_not_of returns npos when the value is all spaces, and min clamps that to the
    // size, which leaves an empty value that matches every key. Tabs are not skipped.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));  // spaces only
    // The whole rest of the value is the prefix, so "{meta: Art" proposes "artist", while "{meta:
    // artist Bob" proposes nothing.
    proposals = metadata_proposals(chordpro::text::ascii_lowercase(value));
  }
  // Turns an empty list into the protocol's null, as the header promises.
  if (proposals.empty()) return std::nullopt;
  return proposals;
}

}  // namespace lsp
