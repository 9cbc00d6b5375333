/*
 * Finds where chord names are written in a song and looks them up. song_at picks the song holding
 * an offset. chord_mentions runs the lexer and grammar over that song, with ChordMentions as the
 * sink, to collect the chords of lyrics segments and the names given by define and chord
 * directives, each with its byte range in the document. mention_at and definition_of then search
 * that list.
 */
#include "chordpro/src/chord_uses.h"

#include <utility>

#include "chordpro/src/lexer.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

// The grammar sink: chords of lyrics lines that were read whole, and definitions' names.
class ChordMentions {
 public:
  static constexpr bool wants_texts = true;

  explicit ChordMentions(std::string_view document) : document_(document) {}

  [[nodiscard]] bool stopped() const { return false; }
  void on_empty_line(std::uint64_t) {}
  void on_comment_line(const LineRead&) {}
  void on_verbatim_line(const LineRead&) {}
  void on_directive(DirectiveRead& read) {
    const DirectiveKind::Tag tag = read.kind.tag();
    // Only define and chord directives that have a value name a chord; others add nothing.
    if ((tag != DirectiveKind::Tag::Define && tag != DirectiveKind::Tag::Chord) ||
        !read.value_range)
      return;
    // The name as written: the first word of the value, inside one pair of brackets if any.
    // Words are parted by White_Space, as the song's own reading of a definition parts them.
    const ByteRange value = *read.value_range;
    // Cutting the view at the value's end keeps the white-space scan inside the value, so a name
    // never runs into the next line.
    const std::string_view upto = document_.substr(0, value.end);
    std::size_t begin = value.begin;
    while (const std::size_t space = text::white_space_length_at(upto, begin)) begin += space;
    const bool bracket = begin < value.end && document_[begin] == '[';
    if (bracket) ++begin;
    std::size_t end = begin;
    // For a value of " [Am7] x", the leading space is skipped, the bracket is stepped over and the
    // name stops at ']', giving "Am7".
    while (end < value.end && text::white_space_length_at(upto, end) == 0 &&
           !(bracket && document_[end] == ']'))
      ++end;
    // A value of only spaces, or "[]", gives an empty name and no mention.
    if (end == begin) return;
    mentions_.push_back(
        ChordMention{std::string(document_.substr(begin, end - begin)), {begin, end}, read.range});
  }
  // Chords are held per line and reach mentions_ only when the line ends.
  void on_lyrics_begin(std::uint64_t, std::size_t) { line_.clear(); }
  void on_segment(const SegmentRead& segment) {
    if (!segment.chord) return;
    const std::string_view name = text::trim(*segment.chord);
    if (name.empty()) return;
    line_.push_back(ChordMention{std::string(name), segment.chord_range, std::nullopt});
  }
  void on_lyrics_end(bool) {
    for (ChordMention& mention : line_) mentions_.push_back(std::move(mention));
    line_.clear();
  }
  // An error drops the chords of the line being read, so that line gives no mentions.
  void on_error(const Span&, std::string_view, std::string_view, std::string_view) {
    line_.clear();
  }
  void on_end() {}

  [[nodiscard]] std::vector<ChordMention> take() && { return std::move(mentions_); }

 private:
  std::string_view document_;
  std::vector<ChordMention> line_;  // the lyrics line being read
  std::vector<ChordMention> mentions_;
};

}  // namespace

std::optional<SongText> song_at(std::string_view document, std::size_t at) {
  std::optional<SongText> found;
  if (at > document.size()) return found;
  for_each_song(document, [&](const SongText& song) {
    // Both ends are inclusive, so a cursor just after a song's last byte finds it; where two songs
    // touch, the first one wins.
    if (!found && song.offset <= at && at <= song.offset + song.text.size()) found = song;
  });
  return found;
}

std::vector<ChordMention> chord_mentions(std::string_view document, const SongText& song) {
  TokenSource source(Lexer(song.text, song.first_line), song.offset);
  ChordMentions sink(document);
  Grammar<ChordMentions>(source, sink).run();
  return std::move(sink).take();
}

const ChordMention* mention_at(const std::vector<ChordMention>& mentions, std::size_t at) {
  for (const ChordMention& mention : mentions) {
    // The end is inclusive, so a cursor right after a name still finds it; the first match wins.
    if (mention.range.begin <= at && at <= mention.range.end) return &mention;
  }
  return nullptr;
}

const ChordMention* definition_of(const std::vector<ChordMention>& mentions,
                                  std::string_view name) {
  const ChordMention* found = nullptr;
  for (const ChordMention& mention : mentions) {
    // No break: when a name is defined more than once, the last definition wins; names compare
    // exactly, letter case included.
    if (mention.definition && mention.name == name) found = &mention;
  }
  return found;
}

}  // namespace chordpro
