#pragma once
// What rendering a song reads from it, shared by the chord sheet (render_text.h) and the page
// (render_html.h): a grammar sink, SongReader, turns each song's lines into layout events for a
// writer (a lyrics line with its chords, a comment, a section opening or closing, a verbatim
// line, an image, a line the grammar could not read) and gathers what the song's heading shows
// (title, subtitles, artists, key, capo, ...) and the chords its diagrams draw. The writers only
// lay out. Rendering reads the grammar directly, not the song model, so that a 10 MiB songbook
// is read in one pass with no tree built.
//
// What is shown, for every format:
// - Lines starting with "#" are notes in the file, not part of the song: they are not shown.
// - A directive with a selector ("{comment-guitar: ...}") counts only when the selector names
//   the instrument rendered for; then it counts as if it had none. A chord definition without a
//   selector is drawn only when it has as many strings as the instrument.
// - Sections do not nest: a section opened while another is open closes it first; an end with
//   no matching start closes nothing.
// - A line the grammar rejects (an unclosed chord or directive) is shown as written, and its
//   error is reported; nothing of the song is lost.
// - Chords show the text a definition gives them ("{define: Am display=A-minor}"), as the song
//   model does; a chord starting with "*" is an annotation, shown without its "*".
//
// Standard library only; no files, no state between calls.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/chord_shape.h"
#include "chordpro/src/fretboard.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/instrument.h"
#include "chordpro/src/name_cache.h"
#include "chordpro/src/parse_result.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/song_builder.h"
#include "chordpro/src/text.h"
#include "chordpro/src/token.h"
#include "chordpro/src/transpose.h"

namespace chordpro {

/// A voicing source: the shape to draw for a chord as written ("Am", "C/G"), or nothing.
using ShapeFinder = std::function<std::optional<ChordShape>(std::string_view chord)>;

/// The built-in six-string guitar voicings as a ShapeFinder, with no fingers.
[[nodiscard]] std::optional<ChordShape> builtin_guitar_shape(std::string_view chord);

/// The voicing finder's first voicing of `chord` on the built-in instrument named `instrument`,
/// with its suggested fingers; nothing for a chord the finder cannot voice or an instrument that
/// is not built in.
[[nodiscard]] std::optional<ChordShape> found_shape(std::string_view instrument,
                                                    std::string_view chord);

struct RenderOptions {
  /// Semitones every song is moved by before it is laid out (-11 to 11; others modulo 12).
  int transpose = 0;
  /// Draw the diagrams of each song's chords (HTML only). "{no_diagrams}" or "{diagrams: off}"
  /// in a song turns them off for that song.
  bool diagrams = true;
  /// The instrument rendered for: directives with this selector count, and a song's
  /// "{define-INSTRUMENT: ...}" shapes are drawn. Lowercase.
  std::string instrument = "guitar";
  /// Where the diagrams of chords the song does not define come from. Empty: the voicing
  /// finder's first voicing on the instrument (found_shape).
  ShapeFinder find_shape;
};

/// One input: a whole document (one song or several, cut at "{new_song}") and a name for its
/// songs that have no title (a file name, say; may be empty).
struct RenderSource {
  std::string_view text;
  std::string_view name;
};

/// A line that could not be read and was shown as written: which source, where, and why.
struct RenderProblem {
  std::size_t source = 0;
  Position position;
  std::string message;
  bool operator==(const RenderProblem&) const = default;
};

struct RenderResult {
  std::string output;
  std::vector<RenderProblem> problems;
};

/// Every problem of one song is reported up to this many; the lines are all shown.
inline constexpr std::size_t MAX_RENDER_PROBLEMS_PER_SONG = MAX_ERRORS_PER_SONG;
/// A song draws the diagrams of at most this many different chords (a real song has a few
/// dozen; a generated one may have thousands).
inline constexpr std::size_t MAX_DIAGRAMS_PER_SONG = 64;

namespace render {

enum class SectionKind : std::uint8_t { Chorus, Verse, Bridge, Tab, Grid, Verbatim, Custom };

/// A chord (or annotation) and the lyrics after it up to the next one, or the text before the
/// first chord of a line (no chord).
struct Segment {
  bool has_chord = false;
  bool annotation = false;  // "[*Coda]": a note above the lyrics, not a chord
  std::string_view chord;   // as shown: the definition's display, else as written
  std::string_view text;    // as written, inline markup included
};

/// A chord of the song's diagrams: as shown, its shape, and whether the song defines that
/// shape; `chord` numbers the chord's written name within one rendering, so that a writer may
/// keep what it made of a shape that is not the song's own.
struct SongDiagram {
  std::string_view shown;
  const ChordShape* shape = nullptr;
  bool defined = false;
  bool renamed = false;  // shown as a definition's display, not as written
  std::uint32_t chord = 0;
};

/// What a song's heading shows, gathered from the whole song.
struct SongHeading {
  std::optional<std::string> title;
  std::vector<std::string> subtitles;
  std::vector<std::string> artists;
  std::vector<std::string> composers;
  std::vector<std::string> lyricists;
  std::optional<std::string> key;
  std::optional<std::string> capo;
  std::optional<std::string> tempo;
  std::optional<std::string> time;
};

/// The chord texts a song's definitions give ("display" and "format"), as the song model
/// applies them: the chord's written name to what is shown.
using ChordDisplays = std::unordered_map<std::string, std::string>;

/// Whether any song of `text` may define a chord's display: then chord_displays is worth its
/// parse.
[[nodiscard]] bool may_define_displays(std::string_view text);

/// The displays the definitions of one song give, from the song model.
[[nodiscard]] ChordDisplays chord_displays(std::string_view song_text, std::uint64_t first_line);

/// A writer receives, for each song: begin_song(), the body events in order, then end_song(
/// heading, diagrams, fallback title), or discard_song() for a song with nothing to show. The
/// body events:
///   lyrics(std::span<const Segment>)              never empty
///   comment(CommentStyle, std::string_view)       text as written, inline markup included
///   section_begin(SectionKind, std::string_view label)
///   section_end()
///   verbatim(std::string_view line)               inside a tab, grid, abc, ... section
///   empty_line()
///   chorus_recall(std::string_view label)         "{chorus}"
///   image(const ImageAttributes&)
///   page_break()
///   key_change(std::string_view key)              a "{key}" after the song's first lines
///   unread_line(std::string_view line)            a line the grammar rejected, as written
template <typename Writer>
class SongReader {
 public:
  static constexpr bool wants_texts = true;

  SongReader(Writer& writer, const RenderOptions& options)
      : writer_(writer), options_(options), instrument_(find_instrument(options.instrument)) {}

  /// Starts a song: `text` is its text, whose first line is line `first_line` of the document;
  /// `displays` the chord displays of its definitions (may be null).
  void begin_song(std::string_view text, std::uint64_t first_line, std::size_t source,
                  const ChordDisplays* displays) {
    song_ = text;
    line_cursor_ = 0;
    line_number_ = first_line;
    last_unread_line_ = 0;
    source_ = source;
    displays_ = displays;
    heading_ = SongHeading{};
    body_started_ = false;
    section_open_ = false;
    diagrams_on_ = options_.diagrams;
    song_problems_ = 0;
    ++song_number_;
    chords_.clear();
    definitions_.clear();
    writer_.begin_song();
  }

  /// Ends the song begun last: the heading and diagrams go to the writer.
  void finish_song(std::string_view fallback_title) {
    if (section_open_) writer_.section_end();
    section_open_ = false;
    const SongHeading& h = heading_;
    if (!body_started_ && !h.title && h.subtitles.empty() && h.artists.empty() &&
        h.composers.empty() && h.lyricists.empty() && !h.key && !h.capo && !h.tempo && !h.time) {
      writer_.discard_song();  // nothing to show: blank lines, definitions, a trailing separator
      return;
    }
    diagrams_.clear();
    writer_.end_song(heading_, diagrams_on_ ? resolve_diagrams() : diagrams_, fallback_title);
  }

  [[nodiscard]] std::vector<RenderProblem>& problems() { return problems_; }

  // ---- the grammar sink

  [[nodiscard]] static constexpr bool stopped() { return false; }

  void on_empty_line(std::uint64_t) { writer_.empty_line(); }
  void on_comment_line(const LineRead&) {}
  void on_verbatim_line(const LineRead& line) { writer_.verbatim(line.text); }

  void on_directive(DirectiveRead& d) {
    if (d.selector && *d.selector != options_.instrument) return;
    using Tag = DirectiveKind::Tag;
    const Tag tag = d.kind.tag();
    const std::string_view value = d.value.value_or(std::string_view());
    switch (tag) {
      case Tag::Comment:
        body();
        writer_.comment(CommentStyle::Normal, value);
        return;
      case Tag::CommentItalic:
        body();
        writer_.comment(CommentStyle::Italic, value);
        return;
      case Tag::CommentBox:
        body();
        writer_.comment(CommentStyle::Boxed, value);
        return;
      case Tag::Highlight:
        body();
        writer_.comment(CommentStyle::Highlight, value);
        return;
      case Tag::StartOfChorus: open(SectionKind::Chorus, value, "Chorus"); return;
      case Tag::StartOfVerse: open(SectionKind::Verse, value, {}); return;
      case Tag::StartOfBridge: open(SectionKind::Bridge, value, "Bridge"); return;
      case Tag::StartOfTab: open(SectionKind::Tab, value, {}); return;
      case Tag::StartOfGrid: open(SectionKind::Grid, value, {}); return;
      case Tag::StartOfAbc:
      case Tag::StartOfLy:
      case Tag::StartOfSvg:
      case Tag::StartOfTextblock:
      case Tag::StartOfMusicxml: open(SectionKind::Verbatim, value, {}); return;
      case Tag::StartOfCustom: {
        std::string name = d.kind.text();
        if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
          name[0] = static_cast<char>(name[0] - 32);
        open(SectionKind::Custom, value, name);
        return;
      }
      case Tag::Chorus:
        close();
        body();
        writer_.chorus_recall(label_of(value, "Chorus"));
        return;
      case Tag::NewPage:
      case Tag::NewPhysicalPage:
        body();
        writer_.page_break();
        return;
      case Tag::Image:
        body();
        writer_.image(image_attributes(value));
        return;
      case Tag::Define:
      case Tag::Chord: define(tag, value, d.selector.has_value()); return;
      case Tag::NoDiagrams: diagrams_on_ = false; return;
      case Tag::Diagrams:
        diagrams_on_ = options_.diagrams && !text::equals_ignore_ascii_case(value, "off");
        return;
      case Tag::Meta:
        if (d.value) metadata(meta_tag(d.kind.text()), *d.value);
        return;
      default:
        if (d.value) metadata(tag, *d.value);
        if (is_section_end(d.kind)) close();
        return;
    }
  }

  void on_lyrics_begin(std::uint64_t, std::size_t) {
    arena_.clear();
    pieces_.clear();
  }

  void on_segment(const SegmentRead& s) {
    Piece piece;
    piece.has_chord = s.chord.has_value();
    if (s.chord) piece.chord = keep(*s.chord);
    piece.text = keep(s.text);
    pieces_.push_back(piece);
  }

  void on_lyrics_end(bool) {
    body();
    segments_.clear();
    for (const Piece& piece : pieces_) {
      Segment segment;
      segment.text = view(piece.text);
      if (piece.has_chord) {
        std::string_view chord = view(piece.chord);
        segment.has_chord = true;
        if (chord.starts_with('*')) {
          segment.annotation = true;
          chord.remove_prefix(1);
        } else {
          use_chord(chord);
          if (displays_ != nullptr) {
            if (const auto it = displays_->find(std::string(chord)); it != displays_->end())
              chord = it->second;
          }
        }
        segment.chord = chord;
      }
      segments_.push_back(segment);
    }
    writer_.lyrics(std::span<const Segment>(segments_));
    pieces_.clear();
  }

  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    pieces_.clear();
    const std::uint64_t line = span.start.line;
    if (song_problems_ < MAX_RENDER_PROBLEMS_PER_SONG) {
      ++song_problems_;
      std::string text(message);
      text += detail;
      text += suffix;
      problems_.push_back(RenderProblem{source_, span.start, std::move(text)});
    }
    if (line == last_unread_line_) return;
    last_unread_line_ = line;
    body();
    writer_.unread_line(source_line(line));
  }

  void on_end() {}

 private:
  // A text of the line being read: a view of the song's own text, which lives as long as the
  // song, or (for a text the grammar joined from several tokens) a copy in `arena_`.
  struct Kept {
    std::string_view text;
    bool in_arena = false;
    std::size_t at = 0;
  };
  struct Piece {
    bool has_chord = false;
    Kept chord;
    Kept text;
  };

  Kept keep(std::string_view text) {
    const auto begin = reinterpret_cast<std::uintptr_t>(song_.data());
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    if (at >= begin && at + text.size() <= begin + song_.size()) return Kept{text, false, 0};
    Kept kept{text, true, arena_.size()};
    arena_ += text;
    return kept;
  }
  std::string_view view(const Kept& kept) const {
    return kept.in_arena ? std::string_view(arena_).substr(kept.at, kept.text.size()) : kept.text;
  }
  struct Definition {
    std::string name;
    ChordShape shape;
    bool for_instrument = false;  // given with the instrument's selector
  };

  void body() { body_started_ = true; }

  static std::string_view label_of(std::string_view value, std::string_view fallback) {
    std::string_view label = text::trim(value);
    // "{start_of_verse: label="Verse 1"}" names its label as an attribute.
    if (text::starts_with_ignore_ascii_case(label, "label=")) {
      label.remove_prefix(6);
      if (label.size() >= 2 && label.front() == '"') {
        const std::size_t end = label.find('"', 1);
        label = label.substr(1, end == std::string_view::npos ? label.size() - 1 : end - 1);
      }
    }
    return label.empty() ? fallback : label;
  }

  void open(SectionKind kind, std::string_view value, std::string_view fallback) {
    close();
    body();
    section_open_ = true;
    writer_.section_begin(kind, label_of(value, fallback));
  }

  void close() {
    if (!section_open_) return;
    section_open_ = false;
    writer_.section_end();
  }

  static DirectiveKind::Tag meta_tag(const std::string& key) {
    const std::string lowered = text::ascii_lowercase(key);
    if (lowered == "t") return DirectiveKind::Tag::Title;
    if (lowered == "st") return DirectiveKind::Tag::Subtitle;
    return DirectiveKind::from_name(lowered).tag();
  }

  void metadata(DirectiveKind::Tag tag, std::string_view value) {
    using Tag = DirectiveKind::Tag;
    const auto add = [&](std::vector<std::string>& list) {
      if (list.size() < MAX_LIST_ENTRIES) list.emplace_back(value);
    };
    switch (tag) {
      case Tag::Title: heading_.title.emplace(value); break;
      case Tag::Subtitle: add(heading_.subtitles); break;
      case Tag::Artist: add(heading_.artists); break;
      case Tag::Composer: add(heading_.composers); break;
      case Tag::Lyricist: add(heading_.lyricists); break;
      case Tag::Capo: heading_.capo.emplace(value); break;
      case Tag::Tempo: heading_.tempo.emplace(value); break;
      case Tag::Time: heading_.time.emplace(value); break;
      case Tag::Key:
        // The heading shows the key the song starts in; a later one is a key change where it
        // stands.
        if (body_started_ && heading_.key) {
          writer_.key_change(value);
        } else {
          heading_.key.emplace(value);
        }
        break;
      default: break;
    }
  }

  void define(DirectiveKind::Tag tag, std::string_view value, bool for_instrument) {
    std::optional<ChordShape> shape = parse_chord_definition(value);
    if (!shape) return;
    // A definition for all instruments with another count of strings is another instrument's
    // shape (a guitar's six in a ukulele book): the instrument's own voicing is drawn instead.
    if (!for_instrument && instrument_ != nullptr &&
        shape->diagram.frets.size() != instrument_->tuning.string_count) {
      return;
    }
    if (tag == DirectiveKind::Tag::Chord) use_chord(shape->diagram.name);
    for (Definition& d : definitions_) {
      if (d.name != shape->diagram.name) continue;
      // One given for the instrument stands over one given for all.
      if (for_instrument || !d.for_instrument) {
        d.shape = std::move(*shape);
        d.for_instrument = for_instrument;
      }
      return;
    }
    std::string name = shape->diagram.name;
    definitions_.push_back(Definition{std::move(name), std::move(*shape), for_instrument});
  }

  // Notes the chord for the diagrams, once per song.
  void use_chord(std::string_view chord) {
    if (!options_.diagrams || chords_.size() >= MAX_DIAGRAMS_PER_SONG) return;
    const std::uint32_t id = chord_ids_.get(chord, [this](std::string_view name) {
      const auto [it, inserted] =
          chord_index_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
      if (inserted) {
        names_.emplace_back(name);
        seen_in_.push_back(0);
      }
      return it->second;
    });
    if (seen_in_[id] == song_number_) return;
    seen_in_[id] = song_number_;
    chords_.push_back(id);
  }

  // The diagrams point into the definitions and the shapes found: valid until the next song.
  std::vector<SongDiagram>& resolve_diagrams() {
    std::vector<SongDiagram>& out = diagrams_;
    out.clear();
    if (chords_.empty()) return out;
    for (const std::uint32_t id : chords_) {
      const std::string& name = names_[id];
      std::string_view shown = name;
      if (displays_ != nullptr) {
        if (const auto it = displays_->find(name); it != displays_->end()) shown = it->second;
      }
      const bool renamed = shown.data() != name.data();
      const Definition* defined = nullptr;
      for (const Definition& d : definitions_) {
        if (d.name == name) defined = &d;
      }
      if (defined != nullptr) {
        out.push_back(SongDiagram{shown, &defined->shape, true, renamed, id});
        continue;
      }
      if (shape_of_.size() <= id) shape_of_.resize(id + 1, UNASKED);
      if (shape_of_[id] == UNASKED) {
        std::optional<ChordShape> shape = options_.find_shape
                                              ? options_.find_shape(name)
                                              : found_shape(options_.instrument, name);
        shape_of_[id] = NO_SHAPE;
        if (shape) {
          shape_of_[id] = static_cast<std::int32_t>(shapes_.size());
          shapes_.push_back(std::move(*shape));
        }
      }
      if (shape_of_[id] >= 0) {
        out.push_back(SongDiagram{shown, &shapes_[static_cast<std::size_t>(shape_of_[id])], false,
                                  renamed, id});
      }
    }
    return out;
  }

  // The line `line` of the document as written, without its line end. Lines are asked for in
  // order, so a cursor moves forward through the song's text.
  std::string_view source_line(std::uint64_t line) {
    while (line_number_ < line && line_cursor_ < song_.size()) {
      const std::size_t lf = song_.find('\n', line_cursor_);
      line_cursor_ = lf == std::string_view::npos ? song_.size() : lf + 1;
      ++line_number_;
    }
    std::string_view rest = song_.substr(std::min(line_cursor_, song_.size()));
    rest = rest.substr(0, rest.find('\n'));
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    return rest;
  }

  Writer& writer_;
  const RenderOptions& options_;
  const Instrument* instrument_;  // null for an instrument that is not built in
  std::vector<RenderProblem> problems_;

  // The song being read.
  std::string_view song_;
  std::size_t line_cursor_ = 0;  // the start of line `line_number_` in song_
  std::uint64_t line_number_ = 1;
  std::uint64_t last_unread_line_ = 0;
  std::size_t source_ = 0;
  const ChordDisplays* displays_ = nullptr;
  SongHeading heading_;
  bool body_started_ = false;
  bool section_open_ = false;
  bool diagrams_on_ = true;
  std::size_t song_problems_ = 0;
  std::vector<std::uint32_t> chords_;  // ids of the song's chords, in order of first use
  std::vector<SongDiagram> diagrams_;
  std::vector<Definition> definitions_;

  // The lyrics line being read: its texts copied into one buffer.
  std::string arena_;
  std::vector<Piece> pieces_;
  std::vector<Segment> segments_;

  // Chord names seen in any song, by id; `seen_in_` holds the number of the song that used each
  // last, and `shape_of_` what find_shape gave for it, asked once per name.
  std::uint32_t song_number_ = 0;
  NameCache<std::uint32_t> chord_ids_;
  std::unordered_map<std::string, std::uint32_t> chord_index_;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> seen_in_;
  // By chord id: UNASKED, NO_SHAPE, or where in `shapes_` the shape found for it is.
  static constexpr std::int32_t UNASKED = -1;
  static constexpr std::int32_t NO_SHAPE = -2;
  std::vector<std::int32_t> shape_of_;
  std::deque<ChordShape> shapes_;
};

/// Renders every source through `writer`: each document transposed when asked, cut into songs
/// at "{new_song}", each song read by a SongReader. A song with nothing to show is passed over
/// (the writer hears discard_song instead of end_song).
template <typename Writer>
std::vector<RenderProblem> read_songs(std::span<const RenderSource> sources,
                                      const RenderOptions& options, Writer& writer) {
  SongReader<Writer> reader(writer, options);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    std::string moved;
    std::string_view text = sources[k].text;
    if (options.transpose % 12 != 0) {
      moved = transpose_document(text, options.transpose);
      text = moved;
    }
    const bool displays = may_define_displays(text);
    for_each_song(text, [&](const SongText& song) {
      ChordDisplays map;
      if (displays) map = chord_displays(song.text, song.first_line);
      reader.begin_song(song.text, song.first_line, k, map.empty() ? nullptr : &map);
      TokenSource source(Lexer(song.text, song.first_line), song.offset);
      Grammar<SongReader<Writer>>(source, reader).run();
      reader.finish_song(sources[k].name);
    });
  }
  return std::move(reader.problems());
}

}  // namespace render
}  // namespace chordpro
