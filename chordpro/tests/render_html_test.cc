/*
 * Unit tests for the HTML renderer of ChordPro songs. The helpers page, body and count render one
 * song and pick out or count parts of the result. Each TEST checks one stage against exact markup
 * or counts: text escaping, span styles, image sources, chord boxes, sections, the title block and
 * index, and chord diagrams. expect_only_own_markup scans a whole page and fails on any tag or
 * attribute outside fixed allow-lists, and the hostile-song test runs every rendered page through
 * it. The last test feeds in ten mebibytes of chords and checks that every chord and the diagram
 * cap come out right.
 */
#include "chordpro/src/render_html.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "chordpro/src/chord_svg.h"
#include "chordpro/src/render_text.h"
#include "chordpro/src/text.h"

namespace chordpro {
namespace {

// Wraps the song as a single source named "song.cho", so a song with no title gets that file name
// as its heading. Returns only the output text of the result.
std::string page(std::string_view song, const RenderOptions& options = {}) {
  const RenderSource source{song, "song.cho"};
  return render_html(std::span(&source, 1), options).output;
}

// The lines of the song body: what lies between <div class="bd"> and its end.
std::string body(std::string_view song, const RenderOptions& options = {}) {
  const std::string html = page(song, options);
  // The first closing "</div>\n</article>" on the page ends the body. With one song that is this
  // song's body, and the body's own closing tag is cut off.
  const std::size_t start = html.find("<div class=\"bd\">\n");
  const std::size_t end = html.find("</div>\n</article>");
  if (start == std::string::npos || end == std::string::npos) return "(no body)";
  // 17 is the length of the opening marker: the 16 characters of <div class="bd"> plus the
  // newline. The result starts at the first line of the body.
  return html.substr(start + 17, end - start - 17);
}

std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  // The next search starts one past the last match, not past its end, so matches may overlap:
  // count("aaa", "aa") is 2.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(RenderHtml, EscapesEveryTextAndRepairsIllFormedUtf8) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Each ill-formed sequence becomes one replacement sequence, and so does the NUL byte. In the
  // last case the lone lead byte before "(" gives one replacement, and the two adjacent bytes
  // after it give only one more.
  const Case cases[] = {
      {"plain", "plain"},
      {"<script>&'\"", "&lt;script&gt;&amp;&#39;&quot;"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB8", "caf\xC3\xA9 \xF0\x9F\x8E\xB8"},
      {std::string_view("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"x\xC3(\xFF\xFE"
       "y",
       "x\xEF\xBF\xBD(\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) {
    std::string out;
    // append_escaped writes onto the end of the string it is given, so each case needs a fresh
    // string.
    html::append_escaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Span attributes from (name, value) pairs, names as in the markup.
SpanAttributes span(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  SpanAttributes a;
  for (const auto& [name, value] : pairs) {
    // Any name other than the first five, misspellings included, sets the style field. "color"
    // fills foreground.
    std::optional<std::string>& field = name == "font_family"  ? a.font_family
                                        : name == "size"       ? a.size
                                        : name == "color"      ? a.foreground
                                        : name == "background" ? a.background
                                        : name == "weight"     ? a.weight
                                                               : a.style;
    field = std::string(value);
  }
  return a;
}

TEST(RenderHtml, SpanAttributesPassOnlyInAKnownForm) {
  struct Case {
    SpanAttributes in;
    std::string_view css;
  };
  // Declarations come out in one fixed order (color, background, size, family, weight, style),
  // whatever the order of the input. A value is lowercased, a bare number gets "pt", a family with
  // a space is quoted and bold becomes 700. A rejected value drops only that declaration. Each
  // case here has a single rejected attribute, so its style is empty.
  const Case cases[] = {
      {span({{"color", "Red"},
             {"background", "#ffe"},
             {"size", "12"},
             {"font_family", "DejaVu Serif"},
             {"weight", "bold"},
             {"style", "italic"}}),
       "color:red;background:#ffe;font-size:12pt;font-family:\"DejaVu Serif\";"
       "font-weight:700;font-style:italic"},
      {span({{"font_family", "monospace"}, {"size", "120%"}}),
       "font-size:120%;font-family:monospace"},
      {span({{"size", "1.5em"}, {"color", "#aa00cc80"}, {"weight", "600"}}),
       "color:#aa00cc80;font-size:1.5em;font-weight:600"},
      {span({{"size", "larger"}}), "font-size:larger"},
      // Anything that could close the declaration or the attribute, or load something.
      {span({{"color", "red;background:url(http://x/)"}}), ""},
      {span({{"color", "\"><script>alert(1)</script>"}}), ""},
      {span({{"background", "expression(alert(1))"}}), ""},
      {span({{"font_family", "x\" onmouseover=\"alert(1)"}}), ""},
      {span({{"font_family", "a;b"}}), ""},
      {span({{"size", "12pt;color:red"}}), ""},
      {span({{"size", "99999"}}), ""},
      {span({{"size", "0"}}), ""},
      {span({{"color", "#12345"}}), ""},
      {span({{"weight", "950"}}), ""},
      {span({{"style", "italic;x"}}), ""},
  };
  // span_style returns the declarations with no style attribute around them and no trailing
  // semicolon.
  for (const Case& c : cases) EXPECT_EQ(html::span_style(c.in), c.css);
}

TEST(RenderHtml, ImageSourcesAreRelativePathsOrWebAddresses) {
  // Scheme names match without regard to case. Spaces, query strings and fragments in a relative
  // path are kept.
  for (const std::string_view ok : {"a.png", "images/a b.png", "../x.jpg", "a.png?v=1#x",
                                    "http://example.com/a.png", "HTTPS://example.com/a.png"}) {
    EXPECT_TRUE(html::safe_image_source(ok)) << ok;
  }
  // Rejected: an empty source, a scheme other than http(s) in any case or with leading or embedded
  // whitespace, a protocol-relative path written with a slash or a backslash, and an http address
  // with no host.
  for (const std::string_view bad :
       {"", "javascript:alert(1)", "JavaScript:alert(1)", " javascript:alert(1)",
        "java\tscript:alert(1)", "data:image/png;base64,AAAA", "file:///etc/passwd",
        "//evil.example/a.png", "/\\evil.example/a.png", "vbscript:x", "http://"}) {
    EXPECT_FALSE(html::safe_image_source(bad)) << bad;
  }
}

TEST(RenderHtml, PutsEachChordInABoxWithItsSyllable) {
  struct Case {
    std::string_view line;
    std::string_view html;
  };
  // A chord and the text up to the next space or chord share one box. Text before the first chord
  // stays outside any box. A chord at the end of the line gets an empty box.
  const Case cases[] = {
      {"[C]Hello [G]world",
       "<div class=\"l\"><span class=\"s\"><span class=\"c\">C</span>Hello</span> "
       "<span class=\"s\"><span class=\"c\">G</span>world</span></div>\n"},
      // Leading text, a chord over a space, a chord at the end of the line.
      {"Oh [Am] yes[D]",
       "<div class=\"l\">Oh <span class=\"s\"><span class=\"c\">Am</span> </span>yes"
       "<span class=\"s\"><span class=\"c\">D</span></span></div>\n"},
      // Inside a word the box holds the syllable only; wide characters one at a time.
      {"[Am]beau[G]tiful",
       "<div class=\"l\"><span class=\"s\"><span class=\"c\">Am</span>beau</span>"
       "<span class=\"s\"><span class=\"c\">G</span>tiful</span></div>\n"},
      {"[C]\xE6\x97\xA5\xE6\x9C\xAC",
       "<div class=\"l\"><span class=\"s\"><span class=\"c\">C</span>\xE6\x97\xA5</span>"
       "\xE6\x9C\xAC</div>\n"},
      // Markup across chords: closed at each box and opened again inside the next.
      {"<b>[C]bold [G]still</b> x",
       "<div class=\"l\"><span class=\"s\"><span class=\"c\">C</span><b>bold</b></span><b> </b>"
       "<span class=\"s\"><span class=\"c\">G</span><b>still</b></span> x</div>\n"},
      {"[*Coda]<span color='red' onclick='x'>end",
       "<div class=\"l\"><span class=\"s\"><span class=\"c a\">Coda</span>"
       "<span style=\"color:red\">end</span></span></div>\n"},
      {"a <b>unclosed <i>and</b> x</i>",
       "<div class=\"l\">a <b>unclosed <i>and</i> x&lt;/i&gt;</b></div>\n"},
  };
  // body strips the page, so each expected string is a whole line div with its newline.
  for (const Case& c : cases) EXPECT_EQ(body(c.line), c.html) << c.line;
}

TEST(RenderHtml, SetsOffChorusesLabelsCommentsAndVerbatimBlocks) {
  // The first {key: G} comes before any content and writes nothing; the later {key: D} becomes a
  // key-change paragraph. The verse has no end directive and closes when the tab starts. In the
  // tab the blank line is kept and the angle brackets are escaped. The image title also serves as
  // alt text. A rejected image source becomes a notice, not an img tag.
  EXPECT_EQ(body("{key: G}\n{soc}\n[C]la\n{eoc}\n{start_of_verse: label=\"Verse 2\"}\nx\n{c: "
                 "<b>loud</b>}\n"
                 "{cb: box}\n{ci: soft}\n{highlight: hi}\n{start_of_tab: Riff}\n\n"
                 "e|-<0>-|\n{end_of_tab}\n{chorus}\n{new_page}\n{key: D}\n{image: src=a.png "
                 "width=120 title=\"A & B\"}\n{image: src=\"javascript:alert(1)\"}\n"),
            "<section class=\"chorus\">\n<p class=\"lb\">Chorus</p>\n"
            "<div class=\"l\"><span class=\"s\"><span class=\"c\">C</span>la</span></div>\n"
            "</section>\n"
            "<section class=\"verse\">\n<p class=\"lb\">Verse 2</p>\n<div class=\"l\">x</div>\n"
            "<p class=\"co\"><b>loud</b></p>\n<p class=\"co cb\">box</p>\n"
            "<p class=\"co ci\">soft</p>\n<p class=\"co hl\">hi</p>\n</section>\n"
            "<section class=\"tab\">\n<p class=\"lb\">Riff</p>\n<pre>\n\ne|-&lt;0&gt;-|\n"
            "</pre>\n</section>\n"
            "<section class=\"chorus recall\"><p class=\"lb\">Chorus</p>\n</section>\n"
            "<div class=\"pb\"></div>\n<p class=\"kc\">Key: D</p>\n"
            "<p class=\"im\"><img src=\"a.png\" alt=\"A &amp; B\" title=\"A &amp; B\" "
            "width=\"120\"></p>\n"
            "<p class=\"co ci\">An image was left out: its source is neither a relative path nor "
            "an http(s) address.</p>\n");
}

TEST(RenderHtml, TitleBlockAndSongbookIndex) {
  // {new_song} splits the first file into two songs, and the second file makes a third. Index
  // anchors number the songs across all sources.
  const RenderSource sources[] = {
      {"{title: One}\n{st: live}\n{artist: A}\n{artist: B}\n{composer: C}\n{lyricist: L}\n"
       "{key: G}\n{capo: 2}\n{tempo: 90}\n{time: 3/4}\n[G]x\n{new_song}\n{title: Two}\n[C]y\n",
       "one.cho"},
      {"[D]untitled\n", "three.cho"}};
  // With no options given, the page for several songs is titled "Songbook" and starts with an
  // index.
  const std::string html = render_html(sources).output;
  EXPECT_NE(html.find("<title>Songbook</title>"), std::string::npos);
  // Several artists are joined by ", " in both the index and the header. An untitled song is
  // listed under its file name.
  EXPECT_NE(html.find("<ol>\n<li><a href=\"#song-1\">One</a><span class=\"by\"> \xC2\xB7 A, B"
                      "</span></li>\n<li><a href=\"#song-2\">Two</a></li>\n"
                      "<li><a href=\"#song-3\">three.cho</a></li>\n</ol>"),
            std::string::npos);
  // Composer and lyricist share one credit line. Key, capo, tempo and time each get their own span
  // in the meta line.
  EXPECT_NE(html.find("<article class=\"song\" id=\"song-1\">\n<header>\n<h1>One</h1>\n"
                      "<p class=\"st\">live</p>\n<p class=\"by\">A, B</p>\n"
                      "<p class=\"cr\">Music: C \xC2\xB7 Words: L</p>\n"
                      "<p class=\"mt\"><span>Key <b>G</b></span><span>Capo <b>2</b></span>"
                      "<span>Tempo <b>90</b></span><span>Time <b>3/4</b></span></p>\n</header>"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"song-3\">\n<header>\n<h1>three.cho</h1>"), std::string::npos);
  // Metadata after the first lines still makes the heading.
  EXPECT_NE(page("[C]x\n{title: Late}\n{artist: Z}\n").find("<h1>Late</h1>\n<p class=\"by\">Z</p>"),
            std::string::npos);
  // One song: no index, the song's title is the page's.
  const std::string one = page("{title: Solo <3}\n[C]x\n");
  // The title is escaped in the page's <title> as well.
  EXPECT_NE(one.find("<title>Solo &lt;3</title>"), std::string::npos);
  EXPECT_EQ(one.find("class=\"toc\""), std::string::npos);
}

TEST(RenderHtml, DiagramsComeFromTheSongsDefinitionsThenTheFinder) {
  const std::string_view song =
      "{define: Am base-fret 1 frets x 0 2 2 1 0 fingers 0 0 2 3 1 0}\n"
      "{define-ukulele: G frets 0 2 3 2}\n"
      "[Am]a [G]b [Hm7]c [Am]d [N.C.]\n";
  // Figures: Am from its definition and G from the finder. Hm7 has no shape, N.C. draws nothing,
  // and the second Am reuses the first.
  const std::string html = page(song);
  // Am as defined (with its fingers), G from the voicing finder (the ukulele's G is not the
  // guitar's); Hm7 has no shape; Am once.
  EXPECT_EQ(count(html, "<figure>"), 2u);
  // Symbol ids follow the order in which chords first appear: Am is d1, G is d2.
  EXPECT_NE(html.find("aria-label=\"Am\"><use href=\"#d1\"/>"), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"G\"><use href=\"#d2\"/>"), std::string::npos);
  EXPECT_EQ(count(html, "<symbol "), 2u);
  const std::size_t am = html.find("<symbol id=\"d1\"");
  // The Am symbol is taken from its opening tag up to its closing tag.
  const std::string am_symbol = html.substr(am, html.find("</symbol>", am) - am);
  // The definition's fingers 0 0 2 3 1 0 have three nonzero entries, giving three finger marks.
  // Its frets x 0 2 2 1 0 have three fretted strings, giving three dots.
  EXPECT_EQ(count(am_symbol, "class=\"finger\""), 3u);
  EXPECT_EQ(count(am_symbol, "class=\"dot\""), 3u);

  // On the ukulele the six-string Am is another instrument's: the finder's four-string Am is
  // drawn, and the G defined for the ukulele.
  RenderOptions ukulele;
  ukulele.instrument = "ukulele";
  const std::string uke = page(song, ukulele);
  EXPECT_EQ(count(uke, "<figure>"), 2u);
  // A four-string diagram has a 56-wide viewBox, and a six-string one a 76-wide viewBox (checked
  // absent just below). Two shapes, each with a symbol and a use, make four matches.
  EXPECT_EQ(count(uke, "viewBox=\"0 0 56 80\""), 4u);  // four strings: two symbols, two uses
  EXPECT_EQ(uke.find("viewBox=\"0 0 76"), std::string::npos);

  RenderOptions none;
  none.diagrams = false;
  EXPECT_EQ(count(page(song, none), "<figure>"), 0u);
  // The {no_diagrams} directive turns diagrams off for that song just as the option does.
  EXPECT_EQ(count(page("{no_diagrams}\n[Am]x\n"), "<figure>"), 0u);

  // Two songs of a book with the same shape draw it once; each names it as it shows it.
  const RenderSource book[] = {{"{title: a}\n{define: Am display=A-minor}\n[Am]x\n", ""},
                               {"{title: b}\n[Am]y [C]z\n", ""}};
  const std::string both = render_html(book).output;
  // Song a shows Am and song b shows Am and C, so three figures. The shared Am shape gives one
  // symbol, plus one for C.
  EXPECT_EQ(count(both, "<figure>"), 3u);
  EXPECT_EQ(count(both, "<symbol "), 2u);
  // d1 is drawn once but captioned two ways: by its display name in song a and as Am in song b.
  EXPECT_EQ(count(both, "aria-label=\"A-minor\"><use href=\"#d1\"/></svg><figcaption>A-minor<"),
            1u);
  EXPECT_EQ(count(both, "aria-label=\"Am\"><use href=\"#d1\"/></svg><figcaption>Am<"), 1u);
}

TEST(RenderHtml, ChordSvgDrawsOneDotPerFrettedStringAndBarres) {
  ChordShape f;
  // All six strings are fretted, so six dots. The strings held at fret 1 form one barre, and base
  // fret 1 draws the nut.
  f.diagram = DiagramData{"F", {1, 3, 3, 2, 1, 1}, 1, 6, 5};
  f.fingers = {1, 3, 4, 2, 1, 1};
  const std::string svg = chord_svg_elements(f);
  EXPECT_EQ(count(svg, "class=\"dot\""), 6u);
  EXPECT_EQ(count(svg, "class=\"barre\""), 1u);
  EXPECT_EQ(count(svg, "class=\"nut\""), 1u);
  ChordShape high;
  // The -1 string is muted, which leaves five dots. Base fret 5 labels the diagram "5fr" and draws
  // no nut.
  high.diagram = DiagramData{"X", {-1, 1, 3, 3, 3, 1}, 5, 6, 5};
  const std::string up = chord_svg_elements(high);
  EXPECT_EQ(count(up, "class=\"dot\""), 5u);
  EXPECT_EQ(count(up, "class=\"mute\""), 2u);  // a cross is two lines
  EXPECT_NE(up.find(">5fr</text>"), std::string::npos);
  EXPECT_EQ(count(up, "class=\"nut\""), 0u);
}

// Every tag and attribute of the page is one the page writes itself: nothing from the song can
// open an element, add an attribute, or point a link or a source anywhere unchecked.
void expect_only_own_markup(std::string_view html) {
  // The tag list includes the SVG elements used by chord diagrams. Any other tag, script among
  // them, fails the test.
  static const std::set<std::string, std::less<>> TAGS = {
      "!doctype",   "html", "head", "meta",   "title",   "style",  "body", "nav",
      "h1",         "ol",   "li",   "a",      "article", "header", "p",    "div",
      "span",       "b",    "i",    "mark",   "section", "pre",    "img",  "figure",
      "figcaption", "svg",  "use",  "symbol", "line",    "circle", "rect", "text"};
  // Names are compared lowercased, which is why viewBox is listed as "viewbox".
  static const std::set<std::string, std::less<>> ATTRIBUTES = {
      "charset", "http-equiv",   "content",     "name",        "class",      "id",    "href",
      "src",     "alt",          "title",       "width",       "height",     "style", "viewbox",
      "role",    "aria-label",   "aria-hidden", "x",           "y",          "x1",    "y1",
      "x2",      "y2",           "cx",          "cy",          "r",          "rx",    "fill",
      "stroke",  "stroke-width", "font-size",   "font-family", "text-anchor"};
  std::size_t pos = 0;
  // Escaped text has no literal "<", so only real tags reach this loop. A closing tag skips its
  // slash and is checked against the same list.
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    ++pos;
    if (pos < html.size() && html[pos] == '/') ++pos;
    std::size_t end = pos;
    while (end < html.size() && !std::isspace(static_cast<unsigned char>(html[end])) &&
           html[end] != '>' && html[end] != '/') {
      ++end;
    }
    const std::string tag = text::ascii_lowercase(html.substr(pos, end - pos));
    // The doctype has no attributes to check, so the scan jumps past it.
    if (tag == "!doctype") {
      pos = html.find('>', end);
      continue;
    }
    // ASSERT returns from this void function, so one unknown tag stops the scan instead of
    // checking misaligned text after it.
    ASSERT_TRUE(TAGS.contains(tag)) << "<" << tag << " at " << pos;
    if (tag == "style") {  // the page's own style sheet, skipped whole
      // The scan resumes at "</style>", which is then read as a closing style tag and skipped the
      // same way.
      pos = html.find("</style>", end);
      continue;
    }
    // Attributes up to the tag's ">".
    pos = end;
    while (pos < html.size() && html[pos] != '>') {
      // Whitespace and the slash of a self-closing tag separate attributes.
      if (std::isspace(static_cast<unsigned char>(html[pos])) || html[pos] == '/') {
        ++pos;
        continue;
      }
      std::size_t name_end = pos;
      while (name_end < html.size() && html[name_end] != '=' && html[name_end] != '>' &&
             !std::isspace(static_cast<unsigned char>(html[name_end]))) {
        ++name_end;
      }
      const std::string name = text::ascii_lowercase(html.substr(pos, name_end - pos));
      ASSERT_TRUE(ATTRIBUTES.contains(name)) << name << " on <" << tag << ">";
      pos = name_end;
      if (pos < html.size() && html[pos] == '=') {
        // Every value must be in double quotes, so an unquoted value cannot be read as more than
        // one attribute. The value runs to the next double quote.
        ASSERT_EQ(html[pos + 1], '"') << name;
        const std::size_t close = html.find('"', pos + 2);
        const std::string_view value = html.substr(pos + 2, close - pos - 2);
        if (name == "href") {
          // Links may only point inside the page.
          EXPECT_TRUE(value.starts_with('#')) << value;
        }
        if (name == "src") {
          EXPECT_TRUE(html::safe_image_source(value)) << value;
        }
        if (name == "style") {
          // Parentheses, angle brackets, quotes and backslashes are refused in inline styles, so
          // no value can hold url(...) or expression(...).
          EXPECT_EQ(value.find_first_of("()<>\"'\\"), std::string_view::npos) << value;
        }
        pos = close + 1;
      }
    }
  }
}

TEST(RenderHtml, HostileSongsGiveAHarmlessPage) {
  // Each line tries to get markup past a different stage: metadata, chord names, span attributes,
  // unclosed tags, image sources and attributes, a chord definition, comments, an SVG block, a tab
  // label and body, and an unclosed chord.
  const std::string_view hostile =
      "{title: <script>alert(1)</script>}\n"
      "{subtitle: \" onload=\"alert(1)}\n"
      "{artist: <img src=x onerror=alert(1)>}\n"
      "[<svg onload=alert(1)>]<span color='red\" onmouseover=\"alert(1)' "
      "font_family='x;background:url(javascript:alert(1))'>hover</span>\n"
      "<span size=\"12pt\"><span weight='bold'><b><i>unclosed markup\n"
      "{image: src=\"javascript:alert(1)\"}\n"
      "{image: src=\"data:text/html,<script>alert(1)</script>\"}\n"
      "{image: src=\"//evil.example/x.png\" title=\"\\\" onerror=\\\"alert(1)\"}\n"
      "{image: src=\"ok.png\" width=\"1 onerror=alert(1)\"}\n"
      "{define: <script> base-fret 1 frets 0 0 0 0 0 0}\n"
      "[<script>]x\n"
      "{c: </p><script>alert(1)</script>}\n"
      "{start_of_svg}\n<svg><script>alert(1)</script></svg>\n{end_of_svg}\n"
      "{start_of_tab: <iframe src=javascript:alert(1)>}\n</pre><script>alert(1)</script>\n"
      "{end_of_tab}\n"
      "[Am unclosed <script>alert(1)</script>\n";
  const std::string html = page(hostile);
  // Any failure here names the unexpected tag or attribute and its position.
  expect_only_own_markup(html);
  // And should anything slip through, the page's own policy runs no script.
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'; img-src *\""),
            std::string::npos);
}

TEST(RenderHtml, TenMebibytesOfChordsRenderInOnePass) {
  // 10 MiB of chords on one line, every name different and each with a shape, so the diagrams
  // stop at their cap; the chord sheet and a song of one chord a line on a mebibyte, which take
  // the same paths.
  const auto chords = [](std::size_t bytes, std::string_view between) {
    std::string text;
    for (std::size_t k = 0; text.size() < bytes; ++k) {
      text += "[C" + std::to_string(k) + "]";
      text += between;
    }
    return text;
  };
  const std::string line = chords(10 * 1024 * 1024, "");
  const RenderSource source{line, "chords.cho"};
  RenderOptions every_chord;
  // Every chord name gets the same built-in C shape, so no chord is skipped for lacking one.
  every_chord.find_shape = [](std::string_view) { return builtin_guitar_shape("C"); };
  const RenderResult html = render_html(std::span(&source, 1), every_chord);
  // Every chord in the input gets exactly one chord label in the output.
  EXPECT_EQ(count(html.output, "<span class=\"c\">"), count(line, "["));
  // Many thousands of distinct shapes, but only MAX_DIAGRAMS_PER_SONG figures.
  EXPECT_EQ(count(html.output, "<figure>"), MAX_DIAGRAMS_PER_SONG);

  // Cut at the first "[" at or after 1 MiB, so the line ends after a whole chord.
  const std::string short_line = line.substr(0, line.find('[', 1024 * 1024));
  const std::string lines = chords(1024 * 1024, "\n");
  for (const std::string* text : {&short_line, &lines}) {
    const RenderSource small{*text, "chords.cho"};
    const std::string sheet = render_text(std::span(&small, 1)).output;
    // Each chord name appears once in the text sheet, and the lyrics have no C, so the counts of
    // "C" must match.
    EXPECT_EQ(count(sheet, "C"), count(*text, "C"));
  }
}

}  // namespace
}  // namespace chordpro
