/*
 * Lays out songs as a plain-text chord sheet. read_songs drives a TextWriter, which buffers each
 * song's body, writing each chord line as a chord row over its lyrics row. On end_song it writes
 * the heading and then the trimmed body to the output. Images, page breaks and section ends leave
 * no text, and diagrams are never drawn.
 */
#include "chordpro/src/render_text.h"

#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/display_width.h"
#include "chordpro/src/render_markup.h"

namespace chordpro {
namespace {

using render::Segment;

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  // The body is buffered because the heading, known only when the song ends, goes before it.
  void begin_song() {
    body_.clear();
    chords_only_before_ = false;
  }
  // Nothing of a discarded song reached out_; its buffered body is dropped by the next begin_song.
  void discard_song() {}

  void end_song(const render::SongHeading& h, const std::vector<render::SongDiagram>&,
                std::string_view fallback_title) {
    if (!out_.empty()) out_ += "\n\n";
    // Marks where this song begins, so the code can check whether a heading line was written
    // before adding the blank line that precedes the body.
    const std::size_t start = out_.size();
    const auto line = [&](std::string_view a, std::string_view b = {}) {
      out_ += a;
      out_ += b;
      out_ += '\n';
    };
    const auto joined = [&](std::string_view label, const std::vector<std::string>& list) {
      if (list.empty()) return;
      out_ += label;
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (k > 0) out_ += ", ";
        out_ += list[k];
      }
      out_ += '\n';
    };
    if (h.title) {
      line(*h.title);
    } else if (!fallback_title.empty()) {
      line(fallback_title);
    }
    for (const std::string& subtitle : h.subtitles) line(subtitle);
    joined({}, h.artists);
    joined("Composer: ", h.composers);
    joined("Lyricist: ", h.lyricists);
    // Key, capo, tempo and time share one line, three spaces apart: "Key: G   Capo: 2".
    std::string facts;
    const auto fact = [&](std::string_view label, const std::optional<std::string>& value) {
      if (!value) return;
      if (!facts.empty()) facts += "   ";
      facts += label;
      facts += *value;
    };
    fact("Key: ", h.key);
    fact("Capo: ", h.capo);
    fact("Tempo: ", h.tempo);
    fact("Time: ", h.time);
    if (!facts.empty()) line(facts);

    // The body without its leading and trailing blank lines, one blank line after the heading.
    std::string_view body = body_;
    while (body.starts_with('\n')) body.remove_prefix(1);
    while (body.ends_with("\n\n")) body.remove_suffix(1);
    // The blank line goes in only when both a heading line and a body were written.
    if (!body.empty() && out_.size() > start) out_ += '\n';
    out_ += body;
  }

  void lyrics(std::span<const Segment> segments) {
    chord_row_.clear();
    lyric_row_.clear();
    std::size_t column = 0;        // where the lyrics row ends
    std::size_t chord_column = 0;  // where the chord row ends
    bool any_chord = false;
    open_.clear();
    for (const Segment& segment : segments) {
      if (segment.has_chord) {
        // A chord starts where its text does, and one column after the chord before it.
        const std::size_t needed = any_chord ? chord_column + 1 : 0;
        if (column < needed) {
          lyric_row_.append(needed - column, ' ');
          column = needed;
        }
        chord_row_.append(column - chord_column, ' ');
        chord_row_ += segment.chord;
        chord_column = column_after(segment.chord, column);
        any_chord = true;
      }
      // open_ is cleared once per line, so what scan_markup keeps in it carries from one segment
      // to the next.
      plain_.clear();
      render::PlainText plain{plain_};
      render::scan_markup(segment.text, open_, plain);
      column = append_expanded(plain_, column);
    }
    while (lyric_row_.ends_with(' ')) lyric_row_.pop_back();
    if (!any_chord) {
      if (lyric_row_.empty()) return line({});
      // A lyrics-only line after a chords-only line gets a blank line first, so it is not read as
      // that chord row's lyrics.
      if (chords_only_before_) body_ += '\n';
      return line(lyric_row_);
    }
    line(chord_row_);
    if (lyric_row_.empty()) {
      // Set after line(), which clears it.
      chords_only_before_ = true;
      return;
    }
    line(lyric_row_);
  }

  void comment(CommentStyle, std::string_view text) {
    plain_.clear();
    open_.clear();
    render::PlainText plain{plain_};
    render::scan_markup(text, open_, plain);
    // A comment that is only markup writes no line.
    if (!plain_.empty()) line(plain_);
  }

  void section_begin(render::SectionKind, std::string_view label) {
    // Sections are marked only by a "[label]" line, so an unlabelled verse, tab or grid section
    // leaves no line.
    if (!label.empty()) label_line(label);
  }
  void section_end() {}
  void verbatim(std::string_view text) { line(text); }
  void empty_line() { line({}); }
  void chorus_recall(std::string_view label) { label_line(label); }
  void image(const ImageAttributes&) {}
  void page_break() {}
  void key_change(std::string_view key) {
    std::string text = "Key: ";
    text += key;
    line(text);
  }
  void unread_line(std::string_view text) { line(text); }

 private:
  void line(std::string_view text) {
    body_ += text;
    body_ += '\n';
    chords_only_before_ = false;
  }
  void label_line(std::string_view label) {
    std::string text = "[";
    text += label;
    text += ']';
    line(text);
  }

  // Appends `text` to the lyrics row, a tab as spaces up to the next tab stop; the column after.
  std::size_t append_expanded(std::string_view text, std::size_t column) {
    std::size_t tab = text.find('\t');
    while (tab != std::string_view::npos) {
      lyric_row_ += text.substr(0, tab);
      column = column_after(text.substr(0, tab), column);
      // The next multiple of TAB_STOP after column: a tab already on a stop still moves a full
      // stop.
      const std::size_t next = (column / TAB_STOP + 1) * TAB_STOP;
      lyric_row_.append(next - column, ' ');
      column = next;
      text.remove_prefix(tab + 1);
      tab = text.find('\t');
    }
    lyric_row_ += text;
    return column_after(text, column);
  }

  std::string& out_;
  std::string body_;
  bool chords_only_before_ = false;  // the line before was chords with no lyrics under them
  std::string chord_row_;
  std::string lyric_row_;
  std::string plain_;
  std::vector<TagType> open_;
};

}  // namespace

RenderResult render_text(std::span<const RenderSource> sources, const RenderOptions& options) {
  RenderResult result;
  TextWriter writer(result.output);
  RenderOptions text_options = options;
  // The text sheet draws no diagrams; with this off, the reader also stops noting chords for them
  // and never asks find_shape.
  text_options.diagrams = false;
  result.problems = render::read_songs(sources, text_options, writer);
  return result;
}

}  // namespace chordpro
