#pragma once
// The lenient, limited parser: one song's tokens in, its Song and its parse errors out; and the
// document entry points that cut a text into songs at "{new_song}" lines and parse each one.
// A malformed line gives one ParseError and is skipped; parsing always goes on to the end.
// Knows nothing of the protocol; keeps no state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/lexer.h"
#include "chordpro/src/token.h"

namespace chordpro {

/// The largest document, in bytes, that is parsed; a longer one gives one error and no songs.
inline constexpr std::size_t MAX_INPUT_BYTES = 10485760;
/// Errors kept per song by the document entry points.
inline constexpr std::size_t MAX_ERRORS_PER_SONG = 1000;
/// Entries kept in each metadata list of a Song, `custom` included.
inline constexpr std::size_t MAX_LIST_ENTRIES = 1000;
/// Bytes kept of an image's `src`, and of each of its other attributes.
inline constexpr std::size_t MAX_IMAGE_SRC_BYTES = 4096;
inline constexpr std::size_t MAX_IMAGE_ATTRIBUTE_BYTES = 1024;
/// Bytes kept of a chord definition's display and format values, and of a chord's display.
inline constexpr std::size_t MAX_CHORD_DISPLAY_BYTES = 256;

struct ParseError {
  std::string message;
  Span span;
  bool operator==(const ParseError&) const = default;
};

/// One song and its errors, in the order they were found.
struct ParseResult {
  Song song;
  std::vector<ParseError> errors;
  bool operator==(const ParseResult&) const = default;
};

/// One result per song, in document order; never empty.
struct MultiParseResult {
  std::vector<ParseResult> results;
  bool operator==(const MultiParseResult&) const = default;
};

/// Parses one song. Tokens come either from a list (create) or straight from a lexer, one at a
/// time, so that a large song never needs its whole token list in memory. A parser is used once.
class Parser {
 public:
  /// Takes a token list; refuses an empty one ("empty token list — expected at least an Eof
  /// token" at 1:1). A list that does not end in Eof reads as if it did.
  [[nodiscard]] static std::variant<Parser, ParseError> create(std::vector<Token> tokens);
  /// Pulls tokens from `lexer` as it goes; the lexer's text must outlive the parser.
  explicit Parser(Lexer lexer);

  /// Parses to the end. Keeps the first `max_errors` errors (0 keeps all); every error skips
  /// the rest of its source line, whether it is kept or not.
  [[nodiscard]] ParseResult parse_lenient_limited(std::size_t max_errors) &&;

  /// The errors parse_lenient_limited would give, in the same order, without building the song.
  [[nodiscard]] std::vector<ParseError> collect_errors_limited(std::size_t max_errors) &&;

  /// Appends `item` while `list` holds fewer than MAX_LIST_ENTRIES entries; drops it otherwise.
  template <typename T, typename U>
  static void push_if_under_cap(std::vector<T>& list, U&& item) {
    if (list.size() < MAX_LIST_ENTRIES) list.emplace_back(std::forward<U>(item));
  }

 private:
  explicit Parser(std::vector<Token> tokens);

  friend MultiParseResult parse_multi_lenient(std::string_view text);

  void run(std::size_t max_errors);
  [[nodiscard]] bool is_at_end() const;
  [[nodiscard]] const TokenView& peek_next();
  void advance();
  void pull_into(TokenView& out);
  void skip_to_next_line();
  // Keeps the error (message + detail + suffix) while under the cap, then skips the line.
  void record_error(Span span, std::string_view message, std::string_view detail = {},
                    std::string_view suffix = {});
  // Keeps the error while under the cap; the caller has already read past its line.
  void keep_error(Span span, std::string_view message, std::string_view detail = {},
                  std::string_view suffix = {});

  [[nodiscard]] bool verbatim_end_is_next();
  void parse_directive();
  [[nodiscard]] bool parse_plain_directive();
  void parse_lyrics_line();
  [[nodiscard]] bool parse_plain_lyrics_line();
  // The line in plain_line_, as a lyrics line of the song.
  void add_plain_lyrics_line();
  void start_next_line();
  void add_chord_segment(std::vector<LyricsSegment>& segments, std::string_view name,
                         std::string_view text);
  static void apply_inline_markup(LyricsSegment& segment);
  void parse_comment_line();
  void parse_verbatim_line();
  [[nodiscard]] std::string collect_raw_line();
  void finish_directive(std::string name, std::optional<std::string> value);
  void update_metadata(const Directive& directive);
  void apply_chord_definitions();
  // parse_chord(name); for names of at most CHORD_CACHE_MAX_NAME bytes, from the cache when it
  // is there.
  [[nodiscard]] std::optional<ChordDetail> chord_detail(std::string_view name);

  // Token source: the list (with the index of the next token to pull) or the lexer.
  std::vector<Token> tokens_;
  std::size_t next_index_ = 0;
  std::optional<Lexer> lexer_;
  TokenView current_;
  std::optional<TokenView> lookahead_;
  Position last_end_;

  // Set while a verbatim environment is open: the canonical name of the directive closing it.
  std::optional<std::string_view> verbatim_end_;

  bool keep_song_ = true;
  bool has_definitions_ = false;  // a "define" directive was read: displays may need filling
  std::size_t max_errors_ = 0;
  Song song_;
  std::vector<ParseError> errors_;
  // Segments of the lyrics line being read; reused so that each line allocates its list once.
  std::vector<LyricsSegment> segments_;
  // The pieces of a plain lyrics line, reused from line to line.
  PlainLine plain_line_;
  PlainDirective plain_directive_;

  // A song writes the same few chords over and over: the last parse of each short name is kept,
  // in the slot its hash picks or in that slot's neighbour.
  struct ChordCacheEntry {
    std::string name;
    std::optional<ChordDetail> detail;
    bool used = false;
  };
  static constexpr unsigned CHORD_CACHE_BITS = 7;
  static constexpr std::size_t CHORD_CACHE_MAX_NAME = 15;
  std::array<ChordCacheEntry, std::size_t{1} << CHORD_CACHE_BITS> chord_cache_;
};

/// `text` unchanged when it has at most `max_bytes` bytes, otherwise its longest prefix of at
/// most `max_bytes` bytes that ends on a character boundary.
[[nodiscard]] std::string truncate_string(std::string text, std::size_t max_bytes);

/// Parses a whole document: refuses more than MAX_INPUT_BYTES, cuts the text into songs at
/// "{new_song}" / "{ns}" lines (those lines belong to no song), and parses each song with at
/// most MAX_ERRORS_PER_SONG errors. Positions count from the start of the document.
[[nodiscard]] MultiParseResult parse_multi_lenient(std::string_view text);

/// Exactly the errors of parse_multi_lenient, all songs in order, without keeping any song.
[[nodiscard]] std::vector<ParseError> collect_parse_errors(std::string_view text);

}  // namespace chordpro
