/*
 * Renders songs as one HTML page. render_html reserves the result string, hands an HtmlWriter to
 * render::read_songs, and then calls finish, which puts the document head and table of contents in
 * front of the songs. Each song's body is appended straight to the result. Its heading is inserted
 * at the song's start by end_song, so begin_song must come before a song's content and end_song or
 * discard_song after it. Every text from a song goes through html::append_escaped, span attributes
 * through per-property checks joined by span_style, and image sources through safe_image_source.
 * Chord shapes become SVG symbols, one per distinct shape, written once at the end of the body.
 */
#include "chordpro/src/render_html.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chordpro/src/chord_svg.h"
#include "chordpro/src/display_width.h"
#include "chordpro/src/huge_pages.h"
#include "chordpro/src/render_markup.h"
#include "chordpro/src/text.h"
#include "chordpro/src/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chordpro {

using namespace std::string_view_literals;

namespace html {
namespace {

// Marks the bytes at which append_escaped must stop: the five markup characters, NUL, and every
// byte from 0x80 up, so that multi-byte sequences can be checked for well-formed UTF-8.
constexpr std::array<bool, 256> SPECIAL = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'&', '<', '>', '"', '\'', '\0'}) table[c] = true;
  for (std::size_t c = 0x80; c < 256; ++c) table[c] = true;
  return table;
}();

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts "#" followed by 3, 4, 6 or 8 hex digits, returned as written (so "#AbC" keeps its case),
// or 1 to 32 ASCII letters, returned lowercased ("Red" gives "red"). Anything else, such as
// "#12345" or "rgb(1,2,3)", gives nullopt.
std::optional<std::string> colour(std::string_view v) {
  v = text::trim_ascii(v);
  if (v.size() >= 2 && v.front() == '#') {
    const std::string_view digits = v.substr(1);
    const std::size_t n = digits.size();
    if ((n == 3 || n == 4 || n == 6 || n == 8) &&
        std::all_of(digits.begin(), digits.end(), is_hex)) {
      return std::string(v);
    }
    return std::nullopt;
  }
  if (!v.empty() && v.size() <= 32 && std::all_of(v.begin(), v.end(), is_letter))
    return text::ascii_lowercase(v);
  return std::nullopt;
}

constexpr std::array<std::string_view, 9> SIZE_WORDS = {
    "xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger"};

// Accepts a keyword from SIZE_WORDS or a number with an optional unit. For example, " 1.5EM " is
// trimmed and lowercased to "1.5em", and "12" becomes "12pt".
std::optional<std::string> size(std::string_view v) {
  v = text::trim_ascii(v);
  const std::string lowered = text::ascii_lowercase(v);
  for (const std::string_view word : SIZE_WORDS) {
    if (lowered == word) return lowered;
  }
  // A number of up to three digits, an optional fraction of up to two, an optional unit.
  std::size_t i = 0;
  while (i < lowered.size() && is_digit(lowered[i])) ++i;
  // The integer part must have one to three digits, so "1234" and ".5" are refused.
  if (i == 0 || i > 3) return std::nullopt;
  if (i < lowered.size() && lowered[i] == '.') {
    const std::size_t dot = i++;
    while (i < lowered.size() && is_digit(lowered[i])) ++i;
    // A dot must be followed by one or two digits, so "1." and "1.234" are refused.
    if (i == dot + 1 || i > dot + 3) return std::nullopt;
  }
  const std::string_view number = std::string_view(lowered).substr(0, i);
  const std::string_view unit = std::string_view(lowered).substr(i);
  // A number made only of zeros and dots, such as "0" or "00.0", is refused.
  if (number.find_first_not_of("0.") == std::string_view::npos) return std::nullopt;
  if (unit.empty()) return std::string(number) + "pt";
  // Returns the lowercased input with its unit, so "120%" stays "120%" and "12PX" becomes "12px".
  // Any other unit, such as "cm", is refused.
  if (unit == "pt" || unit == "px" || unit == "em" || unit == "rem" || unit == "%") return lowered;
  return std::nullopt;
}

constexpr std::array<std::string_view, 5> GENERIC_FAMILIES = {"serif", "sans-serif", "monospace",
                                                              "cursive", "fantasy"};

// Takes 1 to 64 characters from letters, digits, space, "-" and "_". A generic family is returned
// lowercased and bare ("Serif" gives "serif"), and any other name is returned double-quoted with
// its case kept ("Open Sans" gives "\"Open Sans\"").
std::optional<std::string> font_family(std::string_view v) {
  v = text::trim_ascii(v);
  if (v.empty() || v.size() > 64) return std::nullopt;
  for (const char c : v) {
    if (!is_letter(c) && !is_digit(c) && c != ' ' && c != '-' && c != '_') return std::nullopt;
  }
  const std::string lowered = text::ascii_lowercase(v);
  for (const std::string_view generic : GENERIC_FAMILIES) {
    if (lowered == generic) return lowered;
  }
  return "\"" + std::string(v) + "\"";
}

struct WeightWord {
  std::string_view word;
  std::string_view css;
};
// Maps a weight word to its CSS value. Both "book" and "normal" give 400.
constexpr std::array<WeightWord, 12> WEIGHTS = {{{"thin", "100"},
                                                 {"ultralight", "200"},
                                                 {"light", "300"},
                                                 {"book", "400"},
                                                 {"normal", "400"},
                                                 {"medium", "500"},
                                                 {"semibold", "600"},
                                                 {"bold", "700"},
                                                 {"ultrabold", "800"},
                                                 {"heavy", "900"},
                                                 {"bolder", "bolder"},
                                                 {"lighter", "lighter"}}};

std::optional<std::string> weight(std::string_view v) {
  const std::string lowered = text::ascii_lowercase(text::trim_ascii(v));
  for (const WeightWord& w : WEIGHTS) {
    if (lowered == w.word) return std::string(w.css);
  }
  // Also accepts a bare hundred from "100" to "900": "950" and "050" are refused, since the first
  // digit must be 1–9 and the rest "00".
  if (lowered.size() == 3 && lowered[0] >= '1' && lowered[0] <= '9' && lowered.substr(1) == "00")
    return lowered;
  return std::nullopt;
}

// Accepts only the three CSS style keywords, matched case-insensitively after trimming.
std::optional<std::string> style(std::string_view v) {
  const std::string lowered = text::ascii_lowercase(text::trim_ascii(v));
  if (lowered == "normal" || lowered == "italic" || lowered == "oblique") return lowered;
  return std::nullopt;
}

// The first byte at or after `i` that append_escaped must look at: one of SPECIAL.
std::size_t next_special(std::string_view text, std::size_t i) {
#if defined(__SSE2__)
  const char* const data = text.data();
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8('"');
  const __m128i apos = _mm_set1_epi8('\'');
  const __m128i nul = _mm_setzero_si128();
  // Tests 16 bytes per step for the six ASCII specials and for bytes of 0x80 and up. Bytes left
  // over when fewer than 16 remain are handled by the byte loop below.
  while (i + 16 <= text.size()) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, amp), _mm_cmpeq_epi8(b, lt)),
                                  _mm_or_si128(_mm_cmpeq_epi8(b, gt), _mm_cmpeq_epi8(b, quot))),
                     _mm_or_si128(_mm_cmpeq_epi8(b, apos), _mm_cmpeq_epi8(b, nul)));
    // Bytes from 0x80 up have their top bit set, which movemask reads directly.
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(b));
    // The lowest set mask bit is the first special byte in the block. For example, a mask of
    // 0b1000 returns i + 3.
    if (bits != 0) return i + static_cast<std::size_t>(std::countr_zero(bits));
    i += 16;
  }
#endif
  while (i < text.size() && !SPECIAL[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace

// Copies runs of plain bytes in one append each. Well-formed UTF-8 sequences are stepped over
// without writing, so they become part of the next run. Only a markup character, a NUL or an
// ill-formed byte flushes the pending run and writes its replacement.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // the start of the bytes not yet written
  std::size_t i = 0;
  while ((i = next_special(text, i)) < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A well-formed sequence (a nonzero length) is kept as it is and the scan resumes after it.
      const std::size_t length = utf8::sequence_length(text, i);
      if (length != 0) {
        i += length;
        continue;
      }
    }
    out.append(text, run, i - run);
    switch (c) {
      case '&': out += "&amp;"sv; break;
      case '<': out += "&lt;"sv; break;
      case '>': out += "&gt;"sv; break;
      case '"': out += "&quot;"sv; break;
      case '\'': out += "&#39;"sv; break;
      default: out += utf8::REPLACEMENT; break;
    }
    // An ill-formed stretch is skipped by the length utf8::invalid_run_length gives, so it yields
    // one U+FFFD. Any other special byte, including NUL, is one byte long.
    i += c >= 0x80 ? utf8::invalid_run_length(text, i) : 1;
    run = i;
  }
  out.append(text, run, text.size() - run);
}

// Adds each attribute that is present and passes its check, in a fixed order, separated by ";"
// with none trailing. For example, foreground "Red", size "12" and style "bold" give
// "color:red;font-size:12pt", since "bold" is not a style.
std::string span_style(const SpanAttributes& a) {
  std::string css;
  const auto add = [&](std::string_view property, const std::optional<std::string>& raw,
                       std::optional<std::string> (*check)(std::string_view)) {
    if (!raw) return;
    const std::optional<std::string> value = check(*raw);
    if (!value) return;
    if (!css.empty()) css += ';';
    css += property;
    css += ':';
    css += *value;
  };
  add("color", a.foreground, colour);
  add("background", a.background, colour);
  add("font-size", a.size, size);
  add("font-family", a.font_family, font_family);
  add("font-weight", a.weight, weight);
  add("font-style", a.style, style);
  return css;
}

bool safe_image_source(std::string_view src) {
  if (src.empty()) return false;
  for (const char c : src) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
  }
  if (text::starts_with_ignore_ascii_case(src, "http://") ||
      text::starts_with_ignore_ascii_case(src, "https://")) {
    return src.size() > 8;
  }
  // A leading "//" would take its host from the page's scheme, so it is refused before the
  // relative-path test.
  if (src.starts_with("//")) return false;
  // A colon before the first "/", "?" or "#" would make the start a scheme.
  const std::size_t end = src.find_first_of("/?#");
  // "javascript:x" has no "/", "?" or "#", so the whole string is searched and its colon refuses
  // it. "img/a:b.png" only checks "img", so it passes. A leading space is refused.
  return src.substr(0, end).find(':') == std::string_view::npos && !src.starts_with(' ');
}

}  // namespace html

namespace {

using render::SectionKind;
using render::Segment;

// The class names are short because they repeat for every chord box: .l is a lyric line, .s a
// chord box, .c its chord and .c.a an annotation. Each .s box is inline-block and ends in a
// zero-width space, so a wrapped line can break between boxes.
constexpr std::string_view STYLE = R"(
body{margin:0 auto;max-width:46em;padding:1.5em 1.5em 3em;font:16px/1.35 Georgia,"DejaVu Serif",serif;color:#111;background:#fff}
h1{font-size:1.5em;margin:0 0 .1em}
.song{margin:0 0 3em}
.st{margin:0;font-style:italic}
.by,.cr{margin:.1em 0;color:#333}
.mt{margin:.3em 0 0;font:.85em sans-serif;color:#333}
.mt span{margin-right:1.2em}
.dg{display:flex;flex-wrap:wrap;gap:.3em 1em;margin:.8em 0 0}
.dg figure{margin:0;text-align:center;font:bold .8em sans-serif}
.dg svg{display:block;width:4.4em;height:auto}
.bd{margin-top:1em}
.l{white-space:pre-wrap;margin:0;break-inside:avoid}
.s{display:inline-block}
.s::after{content:"\200B"}
.c{display:block;white-space:pre;padding-right:.45em;font:bold .82em/1.25 "DejaVu Sans",sans-serif;color:#a11}
.c.a{font-weight:normal;font-style:italic;color:#444}
.e{height:.7em}
section{margin:.4em 0}
.chorus{border-left:3px solid #888;padding-left:.7em}
.lb{margin:.2em 0;font:bold .85em sans-serif;color:#444}
pre{margin:.2em 0;font:.9em/1.25 "DejaVu Sans Mono",monospace;white-space:pre;overflow-x:auto}
.co{display:table;margin:.3em 0;padding:.05em .4em;background:#eee}
.co.ci{background:none;padding:0;font-style:italic}
.co.cb{background:none;border:1px solid #555}
.co.hl,mark{background:#ffe97a}
.cm{background:#eee}
.un{color:#666}
.kc{margin:.3em 0;font:bold .85em sans-serif}
.im{margin:.5em 0}
.im img{max-width:100%}
.toc ol{padding-left:1.5em}
.toc a{color:inherit}
.defs{position:absolute;width:0;height:0;overflow:hidden}
@page{margin:14mm}
@media print{body{max-width:none;padding:0;font-size:11pt}.song{break-before:page;margin:0}body>.song:first-child{break-before:auto}.pb{break-after:page}.dg,pre{break-inside:avoid}a{text-decoration:none}}
)";

// The page is written straight into the result, songs first: the head, which names the first
// song and holds the table of contents, goes in front of them at the end (one move of the bytes
// in place), so that the songs are never copied from one large buffer into another.
class HtmlWriter {
 public:
  // out_ and body_ name the same string: song bodies are appended at its end, and the head is
  // inserted at its front by finish. The reservation is six times the input plus 64 KiB, and that
  // whole block is passed to advise_huge_pages.
  HtmlWriter(std::string& out, std::size_t input_bytes) : out_(out), body_(out) {
    // Enough for most songbooks (a page is about five times its songs with the diagrams); the
    // string grows as usual past it.
    out_.reserve(input_bytes * 6 + 64 * 1024);
    advise_huge_pages(out_.data(), out_.capacity());
  }

  // A song's body is written in place; its heading, known at its end, goes in front of it then.
  void begin_song() {
    // Records where this song's bytes begin, for the heading inserted by end_song or the cut made
    // by discard_song. A pre block left open by an earlier song is forgotten here.
    song_start_ = out_.size();
    in_pre_ = false;
  }
  // Drops everything written since begin_song. The song count and table of contents are untouched,
  // because only end_song changes them.
  void discard_song() { out_.resize(song_start_); }

  void end_song(const render::SongHeading& h, const std::vector<render::SongDiagram>& diagrams,
                std::string_view fallback_title) {
    // Songs are numbered from 1 in the order they end, so ids run "song-1", "song-2" and so on.
    // The title falls back from the heading's title to fallback_title and then to "Untitled".
    ++songs_;
    const std::string id = "song-" + std::to_string(songs_);
    std::string title;
    if (h.title) {
      title = *h.title;
    } else if (!fallback_title.empty()) {
      title = fallback_title;
    } else {
      title = "Untitled";
    }
    if (songs_ == 1) first_title_ = title;
    toc_ += "<li><a href=\"#"sv;
    toc_ += id;
    toc_ += "\">"sv;
    html::append_escaped(toc_, title);
    toc_ += "</a>"sv;
    if (!h.artists.empty()) {
      toc_ += "<span class=\"by\"> \xC2\xB7 "sv;
      joined(toc_, h.artists);
      toc_ += "</span>"sv;
    }
    toc_ += "</li>\n"sv;

    // song_head_ is cleared and refilled for each song, so its capacity is reused rather than a
    // new string being built every time.
    std::string& out = song_head_;
    out.clear();
    out += "<article class=\"song\" id=\""sv;
    out += id;
    out += "\">\n<header>\n<h1>"sv;
    html::append_escaped(out, title);
    out += "</h1>\n"sv;
    for (const std::string& subtitle : h.subtitles) element(out, "p class=\"st\"", "p", subtitle);
    if (!h.artists.empty()) {
      out += "<p class=\"by\">"sv;
      joined(out, h.artists);
      out += "</p>\n"sv;
    }
    if (!h.composers.empty() || !h.lyricists.empty()) {
      out += "<p class=\"cr\">"sv;
      if (!h.composers.empty()) {
        out += "Music: "sv;
        joined(out, h.composers);
      }
      if (!h.composers.empty() && !h.lyricists.empty()) out += " \xC2\xB7 "sv;
      if (!h.lyricists.empty()) {
        out += "Words: "sv;
        joined(out, h.lyricists);
      }
      out += "</p>\n"sv;
    }
    if (h.key || h.capo || h.tempo || h.time) {
      out += "<p class=\"mt\">"sv;
      fact(out, "Key", h.key);
      fact(out, "Capo", h.capo);
      fact(out, "Tempo", h.tempo);
      fact(out, "Time", h.time);
      out += "</p>\n"sv;
    }
    out += "</header>\n"sv;
    if (!diagrams.empty()) {
      out += "<div class=\"dg\">\n"sv;
      for (const render::SongDiagram& diagram : diagrams) figure(out, diagram);
      out += "</div>\n"sv;
    }
    out += "<div class=\"bd\">\n"sv;
    // The heading goes in front of the song's body, which moves only this song's bytes by the
    // heading's length. The closing tags then end the body div opened just above and the article.
    out_.insert(song_start_, out);
    out_ += "</div>\n</article>\n"sv;
  }

  // For a segment with a chord, any markup open in the output is closed first so tags never
  // straddle a box edge. The box then takes the chord and the start of the segment's text up to
  // the end of its first syllable. For example, "[C]Hello world" puts "C" and "Hello" in the box
  // and " world" after it.
  void lyrics(std::span<const Segment> segments) {
    target_ = &body_;
    body_ += "<div class=\"l\">"sv;
    for (const Segment& segment : segments) {
      if (segment.has_chord) {
        close_emitted();
        body_ += segment.annotation ? "<span class=\"s\"><span class=\"c a\">"sv
                                    : "<span class=\"s\"><span class=\"c\">"sv;
        html::append_escaped(body_, segment.chord);
        body_ += "</span>"sv;
        in_block_ = true;
        syllable_ = Syllable::Unknown;
      }
      render::scan_markup(segment.text, open_, *this);
      // The text ended before its syllable did, so the box is closed at the end of the segment.
      if (in_block_) end_block();
    }
    // Tags still open at the end of a line are closed in the output and dropped, so markup never
    // carries over to the next line.
    end_markup();
    body_ += "</div>\n"sv;
  }

  void comment(CommentStyle style, std::string_view text) {
    static constexpr std::array<std::string_view, 4> CLASSES = {
        "<p class=\"co\">", "<p class=\"co ci\">", "<p class=\"co cb\">", "<p class=\"co hl\">"};
    if (text.empty()) return;
    // style is an index into CLASSES, which lists the plain, italic, boxed and highlighted classes
    // in that order.
    body_ += CLASSES[static_cast<std::size_t>(style)];
    target_ = &body_;
    render::scan_markup(text, open_, *this);
    end_markup();
    body_ += "</p>\n"sv;
  }

  // kind is an index into CLASSES, so the enumerators are expected in this order. Tab, grid and
  // verbatim sections also open a pre block, which section_end closes.
  void section_begin(SectionKind kind, std::string_view label) {
    static constexpr std::array<std::string_view, 7> CLASSES = {
        "chorus", "verse", "bridge", "tab", "grid", "verbatim", "custom"};
    body_ += "<section class=\""sv;
    body_ += CLASSES[static_cast<std::size_t>(kind)];
    body_ += "\">\n"sv;
    if (!label.empty()) element(body_, "p class=\"lb\"", "p", label);
    if (kind == SectionKind::Tab || kind == SectionKind::Grid || kind == SectionKind::Verbatim) {
      // The line feed right after <pre> is dropped by every HTML reader; one goes in on purpose
      // so that a first blank line of the block is kept.
      body_ += "<pre>\n"sv;
      in_pre_ = true;
    }
  }

  void section_end() {
    end_pre();
    body_ += "</section>\n"sv;
  }

  // Opens a pre block if none is open, so verbatim lines outside such a section also keep their
  // spacing. Each line is escaped and ends with a line feed.
  void verbatim(std::string_view line) {
    if (!in_pre_) {
      body_ += "<pre>\n"sv;
      in_pre_ = true;
    }
    html::append_escaped(body_, line);
    body_ += '\n';
  }

  // Inside a pre block a blank line is a bare line feed, and elsewhere it is an empty spacer div.
  void empty_line() { body_ += in_pre_ ? "\n" : "<div class=\"e\"></div>\n"; }

  void chorus_recall(std::string_view label) {
    body_ += "<section class=\"chorus recall\">"sv;
    element(body_, "p class=\"lb\"", "p", label);
    body_ += "</section>\n"sv;
  }

  // A refused source is replaced by a visible note. alt is always written, empty when there is no
  // title. title is written only when given. width and height are written only as one to five
  // digits, so "120" is kept but "120px" or "100000" is dropped.
  void image(const ImageAttributes& image) {
    if (!html::safe_image_source(image.src)) {
      body_ +=
          "<p class=\"co ci\">An image was left out: its source is neither a relative path "
          "nor an http(s) address.</p>\n";
      return;
    }
    body_ += "<p class=\"im\"><img src=\""sv;
    html::append_escaped(body_, image.src);
    body_ += "\" alt=\""sv;
    if (image.title) html::append_escaped(body_, *image.title);
    body_ += '"';
    if (image.title) {
      body_ += " title=\""sv;
      html::append_escaped(body_, *image.title);
      body_ += '"';
    }
    dimension(" width=\"", image.width);
    dimension(" height=\"", image.height);
    body_ += "></p>\n"sv;
  }

  void page_break() { body_ += "<div class=\"pb\"></div>\n"sv; }

  void key_change(std::string_view key) { element(body_, "p class=\"kc\"", "p", "Key: ", key); }

  void unread_line(std::string_view line) {
    // Inside a pre block an unread line is kept as verbatim text. Elsewhere it becomes a line
    // styled with the un class.
    if (in_pre_) return verbatim(line);
    element(body_, "div class=\"l un\"", "div", line);
  }

  // ---- markup events (see scan_markup)

  void text(std::string_view piece) {
    if (!in_block_) {
      ensure_open();
      html::append_escaped(*target_, piece);
      return;
    }
    const std::size_t end = syllable_end(piece);
    ensure_open();
    html::append_escaped(*target_, piece.substr(0, end));
    if (end == piece.size()) return;
    end_block();
    ensure_open();
    html::append_escaped(*target_, piece.substr(end));
  }

  // A tag is written out with the first text inside it, so a box boundary right after it leaves
  // no empty element behind.
  void open(const TagType& tag) {
    // Only the opening HTML is built and queued here. ensure_open writes it before the next text,
    // so a tag with no text before its close writes nothing at all.
    std::string opening;
    switch (tag.tag) {
      case TagType::Tag::Bold: opening = "<b>"; break;
      case TagType::Tag::Italic: opening = "<i>"; break;
      case TagType::Tag::Highlight: opening = "<mark>"; break;
      case TagType::Tag::Comment: opening = "<span class=\"cm\">"; break;
      case TagType::Tag::Span: {
        const std::string css = html::span_style(tag.attributes);
        opening = css.empty() ? "<span>" : "<span style=\"" + css + "\">";
        break;
      }
    }
    opening_.push_back(std::move(opening));
  }

  void close() {
    // A closing tag is written only if the innermost tag's opening reached the output. Otherwise,
    // as in "<b></b>", nothing was written for it and nothing is closed.
    if (emitted_ == opening_.size()) {
      *target_ += closing(open_.back().tag);
      --emitted_;
    }
    opening_.pop_back();
  }

  // ---- the page

  void finish() {
    // The shared chord symbols go at the end of the body, in an SVG that the defs class hides. A
    // use element may refer to a symbol written later in the page.
    if (!symbols_.empty()) {
      out_ += "<svg class=\"defs\" aria-hidden=\"true\">\n"sv;
      out_ += symbols_;
      out_ += "</svg>\n"sv;
    }
    out_ += "</body>\n</html>\n"sv;
    std::string head;
    head.reserve(STYLE.size() + toc_.size() + 1024);
    head +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; img-src *\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    // A single song names the page, and several make it "Songbook".
    html::append_escaped(head, songs_ == 1 ? std::string_view(first_title_) : "Songbook");
    head += "</title>\n<style>"sv;
    head += STYLE;
    head += "</style>\n</head>\n<body>\n"sv;
    if (songs_ > 1) {
      head += "<nav class=\"toc\">\n<h1>Contents</h1>\n<ol>\n"sv;
      head += toc_;
      head += "</ol>\n</nav>\n"sv;
    }
    // This is the one move of the whole page's bytes: they shift by the head's length.
    out_.insert(0, head);
  }

 private:
  enum class Syllable : std::uint8_t { Unknown, Word, Space, Wide };

  // Comment and Span tags both open a span, so both fall to the default.
  static std::string_view closing(TagType::Tag tag) {
    switch (tag) {
      case TagType::Tag::Bold: return "</b>";
      case TagType::Tag::Italic: return "</i>";
      case TagType::Tag::Highlight: return "</mark>";
      default: return "</span>";
    }
  }

  // open may carry attributes, such as "p class=\"lb\"", while close is the bare tag name. more is
  // escaped and appended right after text.
  static void element(std::string& out, std::string_view open, std::string_view close,
                      std::string_view text, std::string_view more = {}) {
    out += '<';
    out += open;
    out += '>';
    html::append_escaped(out, text);
    html::append_escaped(out, more);
    out += "</"sv;
    out += close;
    out += ">\n"sv;
  }

  static void joined(std::string& out, const std::vector<std::string>& list) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k > 0) out += ", "sv;
      html::append_escaped(out, list[k]);
    }
  }

  // Writes nothing when the value is absent. Otherwise it writes, for example, "<span>Key
  // <b>G</b></span>".
  static void fact(std::string& out, std::string_view label, const std::optional<std::string>& v) {
    if (!v) return;
    out += "<span>"sv;
    out += label;
    out += " <b>"sv;
    html::append_escaped(out, *v);
    out += "</b></span>"sv;
  }

  void dimension(std::string_view attribute, const std::optional<std::string>& value) {
    if (!value || value->empty() || value->size() > 5) return;
    if (value->find_first_not_of("0123456789") != std::string::npos) return;
    body_ += attribute;
    body_ += *value;
    body_ += '"';
  }

  void figure(std::string& out, const render::SongDiagram& diagram) {
    // A chord shown as written with a shape that is not the song's own is drawn the same in
    // every song that has it: its figure is made once.
    if (diagram.defined || diagram.renamed) {
      out += whole_figure(diagram);
      return;
    }
    // The cache grows to hold the chord's number. For example, chord 7 with three cached entries
    // grows figures_ to eight, and the new entries stay empty until first drawn.
    if (figures_.size() <= diagram.chord) figures_.resize(diagram.chord + 1);
    std::string& figure = figures_[diagram.chord];
    if (figure.empty()) figure = whole_figure(diagram);
    out += figure;
  }

  std::string whole_figure(const render::SongDiagram& diagram) {
    std::string out = "<figure>";
    out += diagram_svg(diagram);
    out += "<figcaption>"sv;
    html::append_escaped(out, diagram.shown);
    out += "</figcaption></figure>\n"sv;
    return out;
  }

  // The <svg> of a diagram: a use of the shape's symbol, which is written once per page.
  std::string diagram_svg(const render::SongDiagram& diagram) {
    const ChordShape& shape = *diagram.shape;
    std::string key;
    // The key records every value that affects the drawing. For example, frets -1,3,2,0,1,0, base
    // fret 1, span 4 and fingers 0,3,2,0,1,0 give "-1,3,2,0,1,0,/1/4/032010".
    for (const std::int32_t fret : shape.diagram.frets) key += std::to_string(fret) + ',';
    key += '/';
    key += std::to_string(shape.diagram.base_fret);
    key += '/';
    key += std::to_string(shape.diagram.fret_span);
    key += '/';
    for (const std::uint8_t finger : shape.fingers) key += static_cast<char>('0' + finger);
    const SvgSize size = chord_svg_size(shape);
    // The proposed id is the map size plus one, taken before the insertion, so shapes are numbered
    // d1, d2 and so on in order of first use. A repeated key keeps its id, and its symbol is not
    // written again.
    const auto [it, inserted] = symbol_ids_.try_emplace(key, symbol_ids_.size() + 1);
    const std::string id = "d" + std::to_string(it->second);
    const std::string view_box =
        "0 0 " + std::to_string(size.width) + " " + std::to_string(size.height);
    if (inserted) {
      symbols_ += "<symbol id=\"" + id + "\" viewBox=\"" + view_box + "\">";
      symbols_ += chord_svg_elements(shape);
      symbols_ += "</symbol>\n"sv;
    }
    std::string svg = "<svg viewBox=\"" + view_box + "\" role=\"img\" aria-label=\"";
    html::append_escaped(svg, diagram.shown);
    svg += "\"><use href=\"#" + id + "\"/></svg>";
    return svg;
  }

  // Where the syllable a chord stands over ends in `piece`: a word (up to white space or a wide
  // character), a run of white space, or one wide character with its combining marks, each
  // continued from the piece before.
  std::size_t syllable_end(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
      const char c = piece[i];
      const bool space = c == ' ' || c == '\t';
      if (static_cast<unsigned char>(c) < 0x80) {
        if (syllable_ == Syllable::Unknown) {
          syllable_ = space ? Syllable::Space : Syllable::Word;
        } else if ((syllable_ == Syllable::Space) != space || syllable_ == Syllable::Wide) {
          return i;
        }
        ++i;
        continue;
      }
      const utf8::Decoded d = utf8::decode(piece, i);
      const int width = char_width(d.value);
      if (syllable_ == Syllable::Unknown) {
        syllable_ = width == 2 ? Syllable::Wide : Syllable::Word;
      } else if (width != 0 && (syllable_ != Syllable::Word || width == 2)) {
        return i;
      }
      i += d.length;
    }
    return i;
  }

  // The tags open in the output are closed before the box's span, so they nest inside it. They are
  // written again by ensure_open for the text that follows.
  void end_block() {
    close_emitted();
    *target_ += "</span>"sv;
    in_block_ = false;
  }

  // Opens in the output the markup tags that are open but were closed at a box boundary.
  void ensure_open() {
    for (; emitted_ < opening_.size(); ++emitted_) *target_ += opening_[emitted_];
  }
  // Closes the output's open tags innermost first and leaves none counted as written, while open_
  // and opening_ keep them for reopening.
  void close_emitted() {
    while (emitted_ > 0) {
      --emitted_;
      *target_ += closing(open_[emitted_].tag);
    }
  }
  // Clears the tag state between lines and comments, because open_ persists across scan_markup
  // calls within one line only.
  void end_markup() {
    close_emitted();
    open_.clear();
    opening_.clear();
  }
  void end_pre() {
    if (!in_pre_) return;
    body_ += "</pre>\n"sv;
    in_pre_ = false;
  }

  std::string& out_;
  std::string toc_;
  std::string symbols_;
  std::unordered_map<std::string, std::size_t> symbol_ids_;
  std::vector<std::string> figures_;  // by chord number, for shapes not the song's own
  std::size_t songs_ = 0;
  std::string first_title_;

  // Only target_ and the lyric methods write through body_, and it aliases out_, so text lands at
  // the current end of the page.
  std::string& body_;  // the song being written: the end of out_
  std::size_t song_start_ = 0;
  // Holds the heading being built for the song that is ending, and is reused from song to song.
  std::string song_head_;
  // Where text and tag events write; every shown method points it at body_.
  std::string* target_ = &body_;
  bool in_pre_ = false;
  // The chord box being written, and the kind of syllable it holds so far.
  bool in_block_ = false;
  Syllable syllable_ = Syllable::Unknown;
  // Markup: the open tags, their opening HTML, and how many of them are open in the output.
  std::vector<TagType> open_;
  std::vector<std::string> opening_;
  // opening_[0, emitted_) have been written to the output and not yet closed. Entries from
  // emitted_ onward are waiting for text.
  std::size_t emitted_ = 0;
};

}  // namespace

// The sum of the source sizes only sets the initial reservation. Whatever read_songs reports as
// problems is returned with the page, and finish runs after every song so the head can name them
// all.
RenderResult render_html(std::span<const RenderSource> sources, const RenderOptions& options) {
  RenderResult result;
  std::size_t input_bytes = 0;
  for (const RenderSource& source : sources) input_bytes += source.text.size();
  HtmlWriter writer(result.output, input_bytes);
  result.problems = render::read_songs(sources, options, writer);
  writer.finish();
  return result;
}

}  // namespace chordpro
