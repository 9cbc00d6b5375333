// Properties over the benchmark corpus: transposing up and down gives back the pitches (and,
// where the spelling rule promises it, the text); a chord sheet rendered from ChordPro converts
// back to the same ChordPro, as the formatter writes it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/chord.h"
#include "chordpro/src/chord_sheet.h"
#include "chordpro/src/formatter.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/text.h"
#include "chordpro/src/transpose.h"
#include "chordpro/src/utf8.h"
#include "chordpro/testing/song_corpus.h"

namespace chordpro {
namespace {

// The corpus's songs one by one: each starts at a "{title:" line.
std::vector<std::string> corpus_songs() {
  const std::string corpus = bench::realistic_songs(256 * 1024);
  std::vector<std::string> songs;
  std::size_t start = 0;
  while (start < corpus.size()) {
    std::size_t next = corpus.find("\n{title:", start);
    next = next == std::string::npos ? corpus.size() : next + 1;
    songs.push_back(corpus.substr(start, next - start));
    start = next;
  }
  return songs;
}

std::string without_keys(const std::string& song) {
  std::string out;
  std::size_t start = 0;
  while (start < song.size()) {
    const std::size_t end = song.find('\n', start);
    const std::string_view line(song.data() + start,
                                (end == std::string::npos ? song.size() : end + 1) - start);
    if (!line.starts_with("{key:")) out += line;
    start = start + line.size();
  }
  return out;
}

int pitch(Note note, std::optional<Accidental> accidental) {
  static constexpr int NATURAL[] = {0, 2, 4, 5, 7, 9, 11};
  const int p = NATURAL[static_cast<int>(note)] + (accidental == Accidental::Sharp) -
                (accidental == Accidental::Flat);
  return (p + 12) % 12;
}

// Every chord of the text, as the parser reads it: root and bass pitches, the rest as written.
struct Heard {
  int root = -1;
  int bass = -1;
  std::string rest;
  bool operator==(const Heard&) const = default;
};

// The chords, and the accidentals they are written with.
struct Reading {
  std::vector<Heard> chords;
  std::vector<std::string> lyrics;  // every segment's text: what is not a chord
  bool sharps = false;
  bool flats = false;
  bool accidental_on_white_key = false;
};

Reading read(std::string_view text) {
  Reading reading;
  for (const ParseResult& result : parse_multi_lenient(text).results) {
    for (const Line& line : result.song.lines) {
      const auto* lyrics = std::get_if<Line::Lyrics>(&line.value);
      if (lyrics == nullptr) continue;
      for (const LyricsSegment& segment : lyrics->segments) {
        reading.lyrics.push_back(segment.text);
        if (!segment.chord || !segment.chord->detail) continue;
        const ChordDetail& d = *segment.chord->detail;
        Heard heard{pitch(d.root, d.accidental), -1,
                    std::string(d.quality_text()) + std::string(d.extension_text())};
        const auto note = [&](Note n, std::optional<Accidental> a) {
          reading.sharps = reading.sharps || a == Accidental::Sharp;
          reading.flats = reading.flats || a == Accidental::Flat;
          const int p = pitch(n, a);
          const bool black = p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
          reading.accidental_on_white_key = reading.accidental_on_white_key || (a && !black);
        };
        note(d.root, d.accidental);
        if (d.bass) {
          heard.bass = pitch(d.bass->first, d.bass->second);
          note(d.bass->first, d.bass->second);
        }
        reading.chords.push_back(heard);
      }
    }
  }
  return reading;
}

std::vector<Heard> moved(std::vector<Heard> chords, int semitones) {
  for (Heard& h : chords) {
    h.root = (h.root + semitones + 12) % 12;
    if (h.bass >= 0) h.bass = (h.bass + semitones + 12) % 12;
  }
  return chords;
}

// The key line of a corpus song ("{key: G}"), and whether the song's chords follow its
// accidentals: flats in F and Bb, sharps (or none) in C, G, D, A, E and Am.
bool follows_its_key(const std::string& song, const Reading& reading) {
  const std::size_t at = song.find("{key: ");
  if (at == std::string::npos || reading.accidental_on_white_key) return false;
  const std::string key = song.substr(at + 6, song.find('}', at) - at - 6);
  const bool flat_key = key == "F" || key == "Bb";
  return flat_key ? !reading.sharps : !reading.flats;
}

TEST(TransposeProperty, UpThenDownGivesBackThePitchesAndThePromisedText) {
  const std::vector<std::string> songs = corpus_songs();
  ASSERT_GT(songs.size(), 50u);
  std::size_t promised = 0;
  for (const bool keep_keys : {true, false}) {
    for (const std::string& corpus_song : songs) {
      const std::string song = keep_keys ? corpus_song : without_keys(corpus_song);
      const Reading original = read(song);
      ASSERT_FALSE(original.chords.empty());
      for (int n = 1; n <= 11; ++n) {
        const std::string up = transpose_document(song, n);
        const std::string down = transpose_document(up, -n);
        const Reading after_up = read(up);
        const Reading after_down = read(down);
        ASSERT_EQ(after_up.chords, moved(original.chords, n)) << "up " << n << ":\n" << song;
        ASSERT_EQ(after_up.lyrics, original.lyrics);
        ASSERT_EQ(after_down.chords, original.chords) << "up and down " << n << ":\n" << song;
        // The text comes back where the rule can still see the song's spelling after the step.
        bool promise = false;
        if (keep_keys) {
          promise = follows_its_key(song, original);
        } else if (!original.accidental_on_white_key && !(original.sharps && original.flats)) {
          promise = !original.flats || after_up.flats;
        }
        if (promise) {
          ++promised;
          ASSERT_EQ(down, song) << "up and down " << n;
        }
      }
    }
  }
  // The corpus mixes sharps and flats in most songs, so only some of them are promised their
  // text back; the next test promises it for every song, spelled by its key.
  EXPECT_GE(promised, 3u * 11u);
}

// A song with its chords spelled by its key (as one step up and down spells them) comes back
// exactly, whatever the step.
TEST(TransposeProperty, SongsSpelledByTheirKeyComeBackExactly) {
  for (const std::string& song : corpus_songs()) {
    const std::string spelled = transpose_document(transpose_document(song, 1), -1);
    for (int n = 1; n <= 11; ++n) {
      ASSERT_EQ(transpose_document(transpose_document(spelled, n), -n), spelled) << n << ":\n"
                                                                                 << spelled;
      ASSERT_EQ(transpose_document(transpose_document(spelled, -n), n), spelled) << -n << ":\n"
                                                                                 << spelled;
    }
  }
}

// Songs joined by "{new_song}" are transposed each by its own key, as if alone.
TEST(TransposeProperty, EachSongOfADocumentIsTransposedAlone) {
  const std::vector<std::string> songs = corpus_songs();
  std::string document;
  for (std::size_t i = 0; i < 20; ++i) {
    if (i > 0) document += "{new_song}\n";
    document += i % 2 == 0 ? songs[i] : without_keys(songs[i]);
  }
  for (const int n : {1, 5, -3}) {
    std::string expected;
    for (std::size_t i = 0; i < 20; ++i) {
      if (i > 0) expected += "{new_song}\n";
      expected += transpose_document(i % 2 == 0 ? songs[i] : without_keys(songs[i]), n);
    }
    EXPECT_EQ(transpose_document(document, n), expected) << n;
  }
}

// Renders a ChordPro lyrics line as a chord line over a lyrics line, when its chords fit apart
// over the lyrics; other lines stay as they are.
std::string render_line(std::string_view line) {
  if (line.empty() || line.front() == '{' || line.front() == '#' ||
      line.find('[') == std::string_view::npos) {
    return std::string(line);
  }
  std::string lyrics;
  std::string chords;
  std::size_t lyrics_column = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '[') {
      const std::size_t close = line.find(']', i);
      const std::string_view name = line.substr(i + 1, close - i - 1);
      // Chords are written one space apart at least.
      if (!chords.empty() && chords.size() + 1 > lyrics_column) return std::string(line);
      chords.append(lyrics_column - chords.size(), ' ');
      chords += name;  // chord names are ASCII
      i = close + 1;
      continue;
    }
    const std::size_t next = i + utf8::char_length(line, i);
    lyrics.append(line.substr(i, next - i));
    ++lyrics_column;
    i = next;
  }
  return chords + "\n" + lyrics;
}

std::string render_sheet(std::string_view song, std::string_view ending) {
  std::string sheet;
  std::size_t start = 0;
  while (start < song.size()) {
    const std::size_t end = song.find('\n', start);
    std::string rendered = render_line(song.substr(start, end - start));
    for (std::size_t at = rendered.find('\n'); at != std::string::npos;
         at = rendered.find('\n', at + ending.size())) {
      rendered.replace(at, 1, ending);
    }
    sheet += rendered;
    sheet += ending;
    start = end + 1;
  }
  return sheet;
}

TEST(ChordSheetProperty, ARenderedSheetConvertsBackToItsChordPro) {
  std::size_t rendered_pairs = 0;
  std::size_t lines = 0;
  for (const std::string& song : corpus_songs()) {
    const std::string formatted = format_document(song);
    for (const std::string_view ending : {"\n", "\r\n"}) {
      const std::string sheet = render_sheet(song, ending);
      ASSERT_EQ(format_document(chord_sheet_to_chordpro(sheet)), formatted) << sheet;
    }
    const std::string sheet = render_sheet(song, "\n");
    for (std::size_t at = 0; at < sheet.size(); at = sheet.find('\n', at) + 1) {
      const std::string_view line(sheet.data() + at, sheet.find('\n', at) - at);
      ++lines;
      if (is_chord_line(line)) ++rendered_pairs;
    }
  }
  // Most lyrics lines were rendered as chords over lyrics.
  EXPECT_GT(rendered_pairs * 4, lines);
}

}  // namespace
}  // namespace chordpro
