#pragma once
// The song model and the directive vocabulary. A Song is a tree of owned values with no
// positions in it (positions live only in parse errors); DirectiveKind classifies a directive
// name into one of 89 kinds, with canonical names, aliases and selectors. Pure values: no
// parsing of lines here, no I/O, nothing shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chordpro/src/chord.h"
#include "chordpro/src/inline_markup.h"

namespace chordpro {

/// Attributes of an "image" directive. Values are kept as written; `src` holds at most 4096
/// bytes, every other attribute at most 1024 (the parser cuts them on character boundaries).
struct ImageAttributes {
  std::string src;
  std::optional<std::string> width;
  std::optional<std::string> height;
  std::optional<std::string> scale;
  std::optional<std::string> title;
  std::optional<std::string> anchor;
  bool operator==(const ImageAttributes&) const = default;
};

/// A classified directive. Fixed kinds carry nothing; StartOfCustom, EndOfCustom, ConfigOverride
/// and Unknown carry a name (`text()`), Meta carries its metadata key (`text()`), and Image
/// carries its ImageAttributes (`image()`).
class DirectiveKind {
 public:
  enum class Tag : std::uint8_t {
    // Metadata.
    Title,
    Subtitle,
    Artist,
    Composer,
    Lyricist,
    Album,
    Year,
    Key,
    Tempo,
    Time,
    Capo,
    SortTitle,
    SortArtist,
    Arranger,
    Copyright,
    Duration,
    Tag,
    Transpose,
    // Comments.
    Comment,
    CommentItalic,
    CommentBox,
    Highlight,
    // Section environments.
    StartOfChorus,
    EndOfChorus,
    StartOfVerse,
    EndOfVerse,
    StartOfBridge,
    EndOfBridge,
    StartOfTab,
    EndOfTab,
    StartOfGrid,
    EndOfGrid,
    // Text, chord and tab fonts.
    TextFont,
    TextSize,
    TextColour,
    ChordFont,
    ChordSize,
    ChordColour,
    TabFont,
    TabSize,
    TabColour,
    // Chorus recall and page control.
    Chorus,
    NewPage,
    NewPhysicalPage,
    ColumnBreak,
    Columns,
    PageType,
    // Output element fonts.
    TitleFont,
    TitleSize,
    TitleColour,
    ChorusFont,
    ChorusSize,
    ChorusColour,
    FooterFont,
    FooterSize,
    FooterColour,
    HeaderFont,
    HeaderSize,
    HeaderColour,
    LabelFont,
    LabelSize,
    LabelColour,
    GridFont,
    GridSize,
    GridColour,
    TocFont,
    TocSize,
    TocColour,
    // Songs and chords.
    NewSong,
    Define,
    Chord,
    // Delegate and verbatim environments.
    StartOfAbc,
    EndOfAbc,
    StartOfLy,
    EndOfLy,
    StartOfSvg,
    EndOfSvg,
    StartOfTextblock,
    EndOfTextblock,
    StartOfMusicxml,
    EndOfMusicxml,
    // The rest; five of these carry data.
    StartOfCustom,
    EndOfCustom,
    Meta,
    Diagrams,
    NoDiagrams,
    Image,
    ConfigOverride,
    Unknown,
  };
  static constexpr std::size_t VARIANT_COUNT = 89;

  /// `Unknown` with the empty name, as from_name("") gives.
  DirectiveKind() noexcept;
  /// A kind with an empty payload: empty name or key, empty ImageAttributes for Image.
  explicit DirectiveKind(Tag tag);
  DirectiveKind(const DirectiveKind& other);
  DirectiveKind& operator=(const DirectiveKind& other);
  DirectiveKind(DirectiveKind&&) noexcept;
  DirectiveKind& operator=(DirectiveKind&&) noexcept;
  ~DirectiveKind();

  static DirectiveKind start_of_custom(std::string environment);
  static DirectiveKind end_of_custom(std::string environment);
  static DirectiveKind meta(std::string key);
  static DirectiveKind image(ImageAttributes attributes);
  static DirectiveKind config_override(std::string key_path);
  static DirectiveKind unknown(std::string name);

  /// Classifies a name (already trimmed by the caller). ASCII-lowercases it, then tries the
  /// canonical names and aliases, then the prefixes "+config.", "start_of_" and "end_of_" with a
  /// non-empty rest; everything else, the empty name included, is Unknown.
  [[nodiscard]] static DirectiveKind from_name(std::string_view name);

  /// Like from_name, but a name that is custom or unknown as a whole may end in "-selector":
  /// split at the last hyphen when both parts are non-empty and the part before classifies as
  /// something other than Unknown. The selector comes back ASCII-lowercased.
  [[nodiscard]] static std::pair<DirectiveKind, std::optional<std::string>> resolve_with_selector(
      std::string_view name);

  [[nodiscard]] Tag tag() const { return tag_; }
  /// The environment name, metadata key, configuration key path or unknown name; empty for the
  /// kinds that carry no text.
  [[nodiscard]] const std::string& text() const;
  /// The attributes of an Image kind; null for every other kind.
  [[nodiscard]] const ImageAttributes* image() const;

  /// A static name for fixed kinds, "meta" and "image"; a view of the carried text for
  /// StartOfCustom, EndOfCustom, ConfigOverride and Unknown (valid while this kind lives).
  [[nodiscard]] std::string_view canonical_name() const;
  /// The name a user writes to get this kind back: canonical_name with "start_of_", "end_of_"
  /// or "+config." in front for the three prefixed kinds.
  [[nodiscard]] std::string full_canonical_name() const;

  bool operator==(const DirectiveKind& other) const;

 private:
  /// A kind of `tag` carrying `text` (custom environment, metadata key, key path or name).
  static DirectiveKind with_text(Tag tag, std::string text);

  // The carried text and image attributes, boxed together so that a kind is two words: every
  // line of a song is as large as a directive line, and most kinds carry nothing. Null when
  // the text is empty and the kind is not Image; always set for Image.
  struct Payload;
  Tag tag_ = Tag::Unknown;
  std::unique_ptr<Payload> payload_;
};

/// True for the start of each section environment (chorus, verse, bridge, tab, grid, abc, ly, svg,
/// textblock, musicxml) and every StartOfCustom.
[[nodiscard]] bool is_section_start(const DirectiveKind& kind);

/// True for the end of each section environment (chorus, verse, bridge, tab, grid, abc, ly, svg,
/// textblock, musicxml) and every EndOfCustom. "chorus", which recalls a chorus, is not one.
[[nodiscard]] bool is_section_end(const DirectiveKind& kind);

/// Removes the attribute `name`="value" (or `name`=word) from `text` and returns its value,
/// which may be empty; returns nothing and leaves `text` alone when the attribute is absent. An
/// occurrence counts only at the start of `text` or after ASCII whitespace; the remaining parts
/// are joined by one space.
[[nodiscard]] std::optional<std::string> extract_attribute(std::string& text,
                                                           std::string_view name);

/// A chord written in lyrics: the text between "[" and "]" as written, its parse, and the text
/// a chord definition asks to show instead.
struct Chord {
  std::string name;
  std::optional<ChordDetail> detail;
  std::optional<std::string> display;
  bool operator==(const Chord&) const = default;
};

/// A chord and the lyrics after it up to the next chord or the line end (untrimmed). `chord` is
/// absent only for text before the first chord of a line. When `spans` is not empty, `text` is
/// the plain text of the spans, markup removed.
struct LyricsSegment {
  std::optional<Chord> chord;
  std::string text;
  std::vector<TextSpan> spans;
  bool operator==(const LyricsSegment&) const = default;
};

enum class CommentStyle : std::uint8_t { Normal, Italic, Boxed, Highlight };

/// A directive line. `name` is canonical ("start_of_chorus" for "soc", "meta", "image"); `value`
/// is trimmed, absent without a colon and empty for a colon followed by whitespace only.
struct Directive {
  std::string name;
  std::optional<std::string> value;
  DirectiveKind kind;
  std::optional<std::string> selector;
  bool operator==(const Directive&) const = default;
};

/// One line of a song: lyrics, a directive, a comment or a blank line.
struct Line {
  /// Never empty; only the first segment can lack a chord.
  struct Lyrics {
    std::vector<LyricsSegment> segments;
    bool operator==(const Lyrics&) const = default;
  };
  struct Comment {
    CommentStyle style = CommentStyle::Normal;
    std::string text;
    bool operator==(const Comment&) const = default;
  };
  struct Empty {
    bool operator==(const Empty&) const = default;
  };

  std::variant<Lyrics, Directive, Comment, Empty> value;
  bool operator==(const Line&) const = default;
};

/// One song: its metadata, as written and trimmed, and all its lines in source order. Each list
/// of metadata, `custom` included, holds at most 1000 entries.
struct Song {
  std::optional<std::string> title;
  std::vector<std::string> subtitles;
  std::vector<std::string> artists;
  std::vector<std::string> composers;
  std::vector<std::string> lyricists;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> key;
  std::vector<std::string> keys;
  std::optional<std::string> tempo;
  std::vector<std::string> tempos;
  std::optional<std::string> time;
  std::vector<std::string> times;
  std::optional<std::string> capo;
  std::optional<std::string> sorttitle;
  std::optional<std::string> sortartist;
  std::vector<std::string> arrangers;
  std::optional<std::string> copyright;
  std::optional<std::string> duration;
  std::vector<std::string> tags;
  std::vector<std::pair<std::string, std::string>> custom;
  std::vector<Line> lines;
  bool operator==(const Song&) const = default;
};

/// The canonical names of the fixed directive kinds, "meta" and "image" included, in the order
/// of their kinds; and the other names accepted for them ("t", "soc", "textcolor", ...).
[[nodiscard]] std::span<const std::string_view> directive_canonical_names();
[[nodiscard]] std::span<const std::string_view> directive_aliases();

}  // namespace chordpro
