#pragma once
// Deterministic song texts for benchmarks and tests: many songs one after another, as a real
// songbook file looks (metadata directives, sections, chords on most lyrics lines, comments, some
// non-ASCII lyrics and the occasional emoji). The same size always gives the same bytes: the
// generator uses a fixed-seed pseudo-random sequence, never the clock.
//
//   realistic_songs(bytes)    well-formed songs
//   error_heavy_songs(bytes)  the same songs with about 5% of the lines malformed
//
// Those run their songs together into one long song, as a file pasted from many does; the
// songbook forms put a "{new_song}" line between them, so that each song is read on its own and
// keeps its own errors:
//
//   realistic_songbook(bytes), error_heavy_songbook(bytes)
//
// All return exactly `bytes` bytes of valid UTF-8 ending in a line feed (for bytes >= 1), so a
// request for 10 MiB stays within the document size limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace chordpro::bench {
namespace corpus_detail {

// splitmix64: small, fast, and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool percent(unsigned p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

inline constexpr std::array<std::string_view, 48> WORDS = {
    "love",
    "night",
    "road",
    "home",
    "heart",
    "river",
    "light",
    "song",
    "rain",
    "morning",
    "you",
    "I",
    "the",
    "and",
    "we",
    "down",
    "dancing",
    "again",
    "forever",
    "in",
    "my",
    "your",
    "old",
    "town",
    "sky",
    "fire",
    "waiting",
    "for",
    "a",
    "train",
    "golden",
    "hours",
    "caf\xC3\xA9",  // café
    "Stra\xC3\x9F"
    "e",             // Straße
    "\xE2\x80\x94",  // em dash
    "na\xC3\xAFve",  // naïve
    "\xC3\xA0",      // à
    "se\xC3\xB1or",  // señor
    "ni\xC3\xB1"
    "a",  // niña
    "gr\xC3\xBC\xC3\x9F"
    "e",  // grüße
    "walking",
    "slow",
    "over",
    "hills",
    "of",
    "gold",
    "shine",
    "free",
};

inline constexpr std::array<std::string_view, 24> CHORDS = {
    "C",  "G",     "Am",    "F",     "D",  "Em",  "E7", "A",  "Dm",   "G/B",    "C/E",   "F#m",
    "Bm", "Cmaj7", "Dsus4", "Asus2", "G7", "Am7", "Bb", "Eb", "F#m7", "C#m7b5", "Gadd9", "Dm7",
};

inline constexpr std::array<std::string_view, 12> TITLE_WORDS = {
    "Golden",
    "River",
    "Night",
    "Train",
    "Morning",
    "Caf\xC3\xA9",
    "Blue",
    "Road",
    "Home",
    "Fire",
    "Stra\xC3\x9F"
    "e",
    "Song",
};

inline constexpr std::array<std::string_view, 8> ARTISTS = {
    "The Wanderers",
    "Ana Mar\xC3\xAD"
    "a",
    "J\xC3\xBCrgen & Co",
    "Lena Fox",
    "Old Pine Band",
    "Sam Reed",
    "Zo\xC3\xAB Lark",
    "Harbour Lights",
};

inline constexpr std::array<std::string_view, 8> KEYS = {"C", "G", "D", "A", "E", "F", "Bb", "Am"};

inline constexpr std::array<std::string_view, 8> MALFORMED = {
    "{title: unclosed directive",
    "[Am unclosed chord and words",
    "{}",
    "{soc",
    "words ]stray close[ and more",
    "{: missing name}",
    "[]empty chord [G",
    "{title: a}{title: b",
};

inline void append_title(Random& r, std::string& out) {
  out += r.pick(TITLE_WORDS);
  out += ' ';
  out += r.pick(TITLE_WORDS);
}

// One lyrics line: words, most lines with chords in front of some words.
inline void append_lyrics_line(Random& r, std::string& out) {
  const bool chords = r.percent(85);
  const std::size_t words = 4 + r.below(6);
  for (std::size_t w = 0; w < words; ++w) {
    if (w > 0) out += ' ';
    if (chords && (w == 0 || r.percent(30))) {
      out += '[';
      out += r.pick(CHORDS);
      out += ']';
    }
    out += r.pick(WORDS);
  }
  if (r.percent(2)) out += " \xF0\x9F\x8E\xB8";  // guitar emoji
  if (r.percent(2)) out += " <i>(softly)</i>";
}

// One song as a sequence of lines; `emit` gets each line without its line feed.
template <typename Emit>
void generate_song(Random& r, Emit&& emit) {
  std::string line;
  line = "{title: ";
  append_title(r, line);
  line += '}';
  emit(line);
  if (r.percent(50)) {
    line = "{subtitle: ";
    append_title(r, line);
    line += '}';
    emit(line);
  }
  line = "{artist: ";
  line += r.pick(ARTISTS);
  line += '}';
  emit(line);
  line = "{key: ";
  line += r.pick(KEYS);
  line += '}';
  emit(line);
  line = "{tempo: " + std::to_string(60 + r.below(100)) + '}';
  emit(line);
  if (r.percent(30)) emit("{capo: " + std::to_string(1 + r.below(5)) + '}');
  emit("");
  if (r.percent(60)) emit("# arranged for two guitars");

  const std::size_t sections = 3 + r.below(4);
  for (std::size_t s = 0; s < sections; ++s) {
    const bool chorus = s % 2 == 1;
    if (chorus && s > 1 && r.percent(40)) {
      emit("{chorus}");
      emit("");
      continue;
    }
    if (r.percent(40))
      emit(chorus ? "{c: Chorus, with feeling}"
                  : "{comment: Verse " + std::to_string(s / 2 + 1) + "}");
    emit(chorus ? "{soc}" : "{sov}");
    const std::size_t lines = 4 + r.below(5);
    for (std::size_t l = 0; l < lines; ++l) {
      line.clear();
      append_lyrics_line(r, line);
      emit(line);
    }
    emit(chorus ? "{eoc}" : "{eov}");
    emit("");
  }
  if (r.percent(20)) emit("# end");
}

// Fills `out` to exactly `bytes`: whole lines while they fit, then one padding comment line.
// A songbook has a "{new_song}" line between its songs.
template <typename Line>
std::string fill(std::size_t bytes, std::uint64_t seed, Line&& transform, bool songbook = false) {
  static const std::string SEPARATOR = "{new_song}";
  std::string out;
  out.reserve(bytes);
  Random r(seed);
  bool full = false;
  while (!full) {
    bool first_line = true;
    generate_song(r, [&](const std::string& line) {
      if (full) return;
      const bool separate = songbook && first_line && !out.empty();
      first_line = false;
      const std::string& text = transform(r, line);
      if (separate) {
        if (out.size() + SEPARATOR.size() + 1 > bytes) {
          full = true;
          return;
        }
        out += SEPARATOR;
        out += '\n';
      }
      if (out.size() + text.size() + 1 > bytes) {
        full = true;
        return;
      }
      out += text;
      out += '\n';
    });
  }
  const std::size_t rest = bytes - out.size();
  if (rest >= 3) {
    out += "# ";
    out.append(rest - 3, 'x');
    out += '\n';
  } else {
    out.append(rest, '\n');
  }
  return out;
}

}  // namespace corpus_detail

/// Well-formed songs, exactly `bytes` long.
inline std::string realistic_songs(std::size_t bytes, bool songbook = false) {
  return corpus_detail::fill(
      bytes, 0x5EED50C5u,
      [](corpus_detail::Random&, const std::string& line) -> const std::string& { return line; },
      songbook);
}

/// Songs where about 5% of the lines are replaced by malformed ones (unclosed directives and
/// chords, empty directives, stray brackets), exactly `bytes` long.
inline std::string error_heavy_songs(std::size_t bytes, bool songbook = false) {
  std::string replaced;
  return corpus_detail::fill(
      bytes, 0xBADC0DEu,
      [&replaced](corpus_detail::Random& r, const std::string& line) -> const std::string& {
        if (!r.percent(5)) return line;
        replaced = r.pick(corpus_detail::MALFORMED);
        return replaced;
      },
      songbook);
}

/// The songbook forms: the same songs with a "{new_song}" line between them.
inline std::string realistic_songbook(std::size_t bytes) { return realistic_songs(bytes, true); }
inline std::string error_heavy_songbook(std::size_t bytes) {
  return error_heavy_songs(bytes, true);
}

}  // namespace chordpro::bench
