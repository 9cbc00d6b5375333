#include "chordpro/src/transpose.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "chordpro/src/ast.h"
#include "chordpro/src/chord.h"
#include "chordpro/src/chord_symbol.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/lexer.h"
#include "chordpro/src/text.h"
#include "chordpro/src/token.h"

namespace chordpro {
namespace {

// ---------------------------------------------------------------------------------------------
// Songs: the document is cut where the parser cuts it, at lines that are a "new_song" or "ns"
// directive and nothing else. A line ends at a line feed, a carriage return and line feed, or a
// lone carriage return.

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_song_separator(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
  const std::string inner = text::ascii_lowercase(text::trim(t.substr(1, t.size() - 2)));
  const std::string_view name = text::trim_end(std::string_view(inner).substr(0, inner.find(':')));
  return name == "new_song" || name == "ns";
}

std::vector<Range> split_songs(std::string_view document) {
  std::vector<Range> songs;
  std::size_t song_start = 0;
  std::size_t start = 0;
  while (start < document.size()) {
    std::size_t end = start;
    while (end < document.size() && document[end] != '\n' && document[end] != '\r') ++end;
    std::size_t next = end;
    if (next < document.size()) {
      next += (document[next] == '\r' && next + 1 < document.size() && document[next + 1] == '\n')
                  ? 2
                  : 1;
    }
    if (is_song_separator(document.substr(start, end - start))) {
      songs.push_back({song_start, start});
      song_start = next;
    }
    start = next;
  }
  songs.push_back({song_start, document.size()});
  return songs;
}

// ---------------------------------------------------------------------------------------------
// What moves, found by the parser's reading of the song's lines.

enum class SiteKind : std::uint8_t { Chord, Key };

// Bytes [begin, end) of the song: a chord name (of a lyrics chord or a chord definition) or a
// key value.
struct Site {
  SiteKind kind = SiteKind::Chord;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The range of `part`, a view into `whole`, with `whole` starting at byte `offset`.
Range range_of(std::string_view whole, std::size_t offset, std::string_view part) {
  const auto at = static_cast<std::size_t>(part.data() - whole.data());
  return {offset + at, offset + at + part.size()};
}

using Tok = TokenKind::Tag;

// Walks one song's tokens as the parser does, line by line, and collects the sites. A token's
// text has its escapes removed and ill-formed UTF-8 written as U+FFFD, so only the tests of the
// grammar read it; what moves is taken from the song by byte range.
class SiteReader {
 public:
  explicit SiteReader(std::string_view song) : song_(song), lexer_(song) {
    pull(current_);
    pull(lookahead_);
  }

  std::vector<Site> read() {
    while (current_.tag != Tok::Eof) {
      if (current_.tag == Tok::DirectiveOpen) {
        if (!verbatim_end_ || (lookahead_.tag == Tok::Text &&
                               grammar::closes_verbatim(lookahead_.text, *verbatim_end_))) {
          read_directive();
        } else {
          skip_line();
        }
      } else if (current_.tag == Tok::Newline) {
        advance();
      } else if (verbatim_end_ || (current_.tag == Tok::Text && current_.text.front() == '#')) {
        skip_line();  // a verbatim or comment line
      } else {
        read_lyrics_line();
      }
    }
    return std::move(sites_);
  }

 private:
  // Once the lexer has given its Eof, `out` keeps it.
  void pull(TokenView& out) { static_cast<void>(lexer_.next_view(out)); }

  void advance() {
    current_ = lookahead_;  // the lexer keeps the texts of the last two tokens it gave
    pull(lookahead_);
  }

  // Whether the source of the current token holds an escape, so that the token's text is not
  // the song's bytes. Inside a directive, a bracket, a brace or a colon reaches a text token
  // only escaped.
  bool holds_escape() const {
    return current_.tag == Tok::Text &&
           song_.substr(current_.begin, current_.end - current_.begin).find_first_of("[]{}:") !=
               std::string_view::npos;
  }

  void skip_line() {
    while (current_.tag != Tok::Eof) {
      const Tok tag = current_.tag;
      advance();
      if (tag == Tok::Newline) return;
    }
  }

  void read_lyrics_line() {
    const std::size_t first_site = sites_.size();
    while (true) {
      switch (current_.tag) {
        case Tok::ChordOpen: {
          advance();
          const std::size_t begin = current_.begin;
          while (current_.tag == Tok::Text) advance();
          if (current_.tag != Tok::ChordClose) {
            // An unclosed chord, or a brace, bracket or colon inside one: the parser drops the
            // whole line.
            sites_.resize(first_site);
            skip_line();
            return;
          }
          if (current_.begin > begin) sites_.push_back({SiteKind::Chord, begin, current_.begin});
          advance();
          break;
        }
        case Tok::Newline: advance(); return;
        case Tok::Eof: return;
        default: advance(); break;
      }
    }
  }

  void read_directive() {
    advance();  // "{"
    const std::size_t name_begin = current_.begin;
    bool name_escaped = false;
    std::string joined;
    while (current_.tag == Tok::Text) {
      joined += current_.text;
      name_escaped = name_escaped || holds_escape();
      advance();
    }
    // Without an escape the name is read as written, ill-formed bytes included, so that a value
    // found in it ("{key G}") is a range of the song.
    const std::string_view name = name_escaped
                                      ? std::string_view(joined)
                                      : song_.substr(name_begin, current_.begin - name_begin);
    if (current_.tag != Tok::DirectiveClose && current_.tag != Tok::Colon) return skip_line();
    if (text::trim(name).empty()) return skip_line();

    std::optional<Range> value;
    if (current_.tag == Tok::Colon) {
      advance();
      const std::size_t value_begin = current_.begin;
      bool value_escaped = false;
      while (current_.tag != Tok::DirectiveClose && current_.tag != Tok::Newline &&
             current_.tag != Tok::Eof) {
        value_escaped = value_escaped || holds_escape();
        advance();
      }
      // A value whose source holds an escape is not the text it reads as; it is left alone.
      value = value_escaped ? Range{} : Range{value_begin, current_.begin};
    }
    if (current_.tag != Tok::DirectiveClose) return skip_line();
    advance();
    if (current_.tag == Tok::Newline) advance();

    // Read as the grammar reads it: "{key G}" is "{key: G}" when the first word is a known name.
    const DirectiveRead read = grammar::resolve_directive(name, std::nullopt);
    std::optional<Range> tail;
    if (read.value && !name_escaped) tail = range_of(name, name_begin, *read.value);
    const DirectiveKind& kind = read.kind;
    const std::optional<std::string>& selector = read.selector;
    using T = DirectiveKind::Tag;
    const T tag = kind.tag();
    if (!selector && (tag == T::Comment || tag == T::CommentItalic || tag == T::CommentBox ||
                      tag == T::Highlight)) {
      return;  // a comment line
    }
    if (const std::optional<std::string_view> end = grammar::verbatim_end_for(tag))
      verbatim_end_ = end;
    if (is_section_end(kind)) verbatim_end_.reset();

    const std::optional<Range> source = value ? value : tail;
    if (!source || source->end <= source->begin) return;
    const std::string_view written = song_.substr(source->begin, source->end - source->begin);
    const std::string_view trimmed = text::trim(written);
    if (trimmed.empty()) return;
    if (tag == T::Key) {
      const Range r = range_of(written, source->begin, trimmed);
      sites_.push_back({SiteKind::Key, r.begin, r.end});
    } else if (tag == T::Meta) {
      // "{meta: key G}": the metadata key, then the value.
      const text::WhiteSpaceMatch space = text::find_white_space(trimmed);
      if (space.pos == std::string_view::npos) return;
      if (!text::equals_ignore_ascii_case(trimmed.substr(0, space.pos), "key")) return;
      const std::string_view key = text::trim(trimmed.substr(space.pos));
      if (!key.empty()) {
        const Range r = range_of(written, source->begin, key);
        sites_.push_back({SiteKind::Key, r.begin, r.end});
      }
    } else if (tag == T::Define || tag == T::Chord) {
      // The chord's name is the first word, in brackets or not.
      std::string_view chord = trimmed.substr(0, text::find_white_space(trimmed).pos);
      if (chord.size() > 1 && chord.front() == '[' && chord.back() == ']') {
        chord = chord.substr(1, chord.size() - 2);
      }
      if (chord.empty()) return;
      const Range r = range_of(written, source->begin, chord);
      sites_.push_back({SiteKind::Chord, r.begin, r.end});
    }
  }

  std::string_view song_;
  Lexer lexer_;
  TokenView current_;
  TokenView lookahead_;
  std::optional<std::string_view> verbatim_end_;
  std::vector<Site> sites_;
};

// ---------------------------------------------------------------------------------------------
// Pitches and spellings.

using Spelled = std::pair<Note, std::optional<Accidental>>;

int pitch_of(Note note, std::optional<Accidental> accidental) {
  static constexpr std::array<int, 7> NATURAL = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
  int pitch = NATURAL[static_cast<std::size_t>(note)];
  if (accidental == Accidental::Sharp) pitch += 1;
  if (accidental == Accidental::Flat) pitch += 11;
  return pitch % 12;
}

bool is_black_key(int pitch) {
  return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

Spelled spell(int pitch, Accidental black_keys) {
  static constexpr std::array<Note, 12> SHARP_NAMES = {Note::C, Note::C, Note::D, Note::D,
                                                       Note::E, Note::F, Note::F, Note::G,
                                                       Note::G, Note::A, Note::A, Note::B};
  static constexpr std::array<Note, 12> FLAT_NAMES = {Note::C, Note::D, Note::D, Note::E,
                                                      Note::E, Note::F, Note::G, Note::G,
                                                      Note::A, Note::A, Note::B, Note::B};
  const auto at = static_cast<std::size_t>(pitch);
  if (!is_black_key(pitch)) return {SHARP_NAMES[at], std::nullopt};
  if (black_keys == Accidental::Sharp) return {SHARP_NAMES[at], Accidental::Sharp};
  return {FLAT_NAMES[at], Accidental::Flat};
}

std::string spelled_text(const Spelled& note) {
  std::string out(display(note.first));
  if (note.second) out += display(*note.second);
  return out;
}

// A chord name read for moving: the root and the bass, and how many bytes of the name they
// take at its start ("F#") and at its end ("C#" of "/C#").
struct Movable {
  Spelled root;
  std::size_t head = 0;
  std::optional<Spelled> bass;
  std::size_t tail = 0;
};

// Whether `name` holds three ASCII letters in a row after its root and accidental, as a word
// does ("Chorus") and no chord outside the strict recogniser's vocabulary does. Only the part
// that a step leaves as written counts, so that a chord is a word in every key or in none.
bool holds_a_word(std::string_view name) {
  std::size_t run = 0;
  const std::size_t after_root = name.size() > 1 && (name[1] == '#' || name[1] == 'b') ? 2 : 1;
  for (std::size_t i = after_root; i < name.size(); ++i) {
    const char c = name[i];
    run = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

std::optional<Movable> read_movable(std::string_view name) {
  Movable m;
  const std::optional<ChordSymbol> strict = recognize_chord(name);
  if (!strict && holds_a_word(name)) return std::nullopt;
  if (const std::optional<ChordDetail> detail = parse_chord(name)) {
    m.root = {detail->root, detail->accidental};
    if (detail->bass) m.bass = *detail->bass;
  } else if (const std::optional<ChordSymbol>& symbol = strict) {
    // "C6/9": the strict recogniser knows the degree that the lenient reader takes for a bass.
    m.root = {symbol->root, symbol->accidental};
    if (!symbol->bass.empty()) {
      m.bass = Spelled{*note_from_char(static_cast<unsigned char>(symbol->bass[0])),
                       symbol->bass.size() > 1
                           ? std::optional<Accidental>(symbol->bass[1] == '#' ? Accidental::Sharp
                                                                              : Accidental::Flat)
                           : std::nullopt};
    }
  } else {
    return std::nullopt;
  }
  m.head = m.root.second ? 2 : 1;
  if (m.bass) m.tail = m.bass->second ? 2 : 1;
  // "Cbb" is C flat with the extension "b"; written with a natural root it would read as
  // another chord ("Cb"), so a name whose extension starts with an accidental stays as it is.
  if (m.head < name.size() && (name[m.head] == '#' || name[m.head] == 'b')) return std::nullopt;
  return m;
}

// A key: root, accidental, and whether the rest names a minor key ("m", "min", "minor").
struct Key {
  int pitch = 0;
  bool minor = false;
  std::size_t head = 0;  // bytes of root and accidental
};

std::optional<Key> read_key(std::string_view value) {
  if (value.empty()) return std::nullopt;
  const std::optional<Note> root = note_from_char(static_cast<unsigned char>(value[0]));
  if (!root) return std::nullopt;
  std::optional<Accidental> accidental;
  if (value.size() > 1 && value[1] == '#') accidental = Accidental::Sharp;
  if (value.size() > 1 && value[1] == 'b') accidental = Accidental::Flat;
  Key key;
  key.head = accidental ? 2 : 1;
  key.pitch = pitch_of(*root, accidental);
  const std::string_view rest = text::trim(value.substr(key.head));
  key.minor = rest == "m" || text::equals_ignore_ascii_case(rest, "min") ||
              text::equals_ignore_ascii_case(rest, "minor");
  return key;
}

// The name musicians give a key: the spelling with fewer accidentals, sharps where both have
// six (F#, D#m).
Spelled key_name(int pitch, bool minor) {
  //                                                  C      Db    D      Eb    E      F
  static constexpr std::array<bool, 12> MAJOR_FLAT = {false, true,  false, true,  false, false,
                                                      false, false, true,  false, true,  false};
  //                                                  F#     G      Ab    A      Bb    B
  static constexpr std::array<bool, 12> MINOR_FLAT = {false, false, false, false, false, false,
                                                      false, false, false, false, true,  false};
  const bool flat = (minor ? MINOR_FLAT : MAJOR_FLAT)[static_cast<std::size_t>(pitch)];
  return spell(pitch, flat ? Accidental::Flat : Accidental::Sharp);
}

// Flat keys: F, Bb, Eb, Ab, Db, Gb, Cb and their relative minors (Dm, Gm, Cm, Fm, Bbm, Ebm,
// Abm).
bool is_flat_key(const Spelled& root, bool minor) {
  if (root.second) return *root.second == Accidental::Flat;
  if (!minor) return root.first == Note::F;
  return root.first == Note::D || root.first == Note::G || root.first == Note::C ||
         root.first == Note::F;
}

int mod12(int n) { return ((n % 12) + 12) % 12; }

// Everything needed to move the chords of one song.
struct SongPlan {
  std::string_view song;
  std::vector<Site> sites;
  // For each site, the index of the key in force there (into `keys`), or -1.
  std::vector<int> key_at;
  std::vector<Key> keys;
  // For each chord site, its reading; nothing for keys and for chords that do not move.
  std::vector<std::optional<Movable>> movable;
  Accidental majority = Accidental::Sharp;
};

SongPlan plan_song(std::string_view song) {
  SongPlan plan;
  plan.song = song;
  plan.sites = SiteReader(song).read();
  std::size_t sharps = 0;
  std::size_t flats = 0;
  int current = -1;
  int first = -1;
  plan.key_at.reserve(plan.sites.size());
  plan.movable.reserve(plan.sites.size());
  for (const Site& site : plan.sites) {
    const std::string_view written = song.substr(site.begin, site.end - site.begin);
    plan.movable.push_back(site.kind == SiteKind::Chord ? read_movable(written) : std::nullopt);
    if (site.kind == SiteKind::Key) {
      if (const std::optional<Key> key = read_key(written)) {
        plan.keys.push_back(*key);
        current = static_cast<int>(plan.keys.size()) - 1;
        if (first < 0) first = current;
      } else {
        current = -1;  // an unreadable key: the chords after it keep their own spelling
      }
    } else if (const std::optional<Movable>& m = plan.movable.back()) {
      for (const std::optional<Accidental>& a :
           {m->root.second, m->bass ? m->bass->second : std::nullopt}) {
        if (a == Accidental::Sharp) ++sharps;
        if (a == Accidental::Flat) ++flats;
      }
    }
    plan.key_at.push_back(current);
  }
  // Chords before the first key follow it.
  for (std::size_t i = 0; i < plan.sites.size() && first >= 0; ++i) {
    if (plan.sites[i].kind == SiteKind::Key) break;
    plan.key_at[i] = first;
  }
  plan.majority = flats > sharps ? Accidental::Flat : Accidental::Sharp;
  return plan;
}

std::optional<std::string> moved_key(std::string_view written, int semitones) {
  const std::optional<Key> key = read_key(written);
  if (!key) return std::nullopt;
  std::string out = spelled_text(key_name(mod12(key->pitch + semitones), key->minor));
  out += written.substr(key->head);
  return out;
}

std::optional<std::string> moved_chord(std::string_view written, const std::optional<Movable>& m,
                                       int semitones, const SongPlan& plan, int key) {
  if (!m) return std::nullopt;
  std::optional<Accidental> key_spelling;
  if (key >= 0) {
    const Key& k = plan.keys[static_cast<std::size_t>(key)];
    const Spelled new_key = key_name(mod12(k.pitch + semitones), k.minor);
    key_spelling = is_flat_key(new_key, k.minor) ? Accidental::Flat : Accidental::Sharp;
  }
  const auto move = [&](const Spelled& note) {
    const Accidental black_keys = key_spelling  ? *key_spelling
                                  : note.second ? *note.second
                                                : plan.majority;
    return spell(mod12(pitch_of(note.first, note.second) + semitones), black_keys);
  };
  std::string out = spelled_text(move(m->root));
  out += written.substr(m->head, written.size() - m->head - m->tail);
  if (m->bass) out += spelled_text(move(*m->bass));
  return out;
}

}  // namespace

std::vector<TextReplacement> transpose_edits(std::string_view document, std::size_t begin,
                                             std::size_t end, int semitones) {
  std::vector<TextReplacement> edits;
  semitones = mod12(semitones);
  end = std::min(end, document.size());
  if (semitones == 0 || begin >= end) return edits;
  for (const Range& song_range : split_songs(document)) {
    if (song_range.end <= begin || song_range.begin >= end) continue;
    const SongPlan plan =
        plan_song(document.substr(song_range.begin, song_range.end - song_range.begin));
    for (std::size_t i = 0; i < plan.sites.size(); ++i) {
      const Site& site = plan.sites[i];
      const std::size_t at = song_range.begin + site.begin;
      const std::size_t to = song_range.begin + site.end;
      if (at < begin || to > end) continue;
      const std::string_view written = plan.song.substr(site.begin, site.end - site.begin);
      std::optional<std::string> moved =
          site.kind == SiteKind::Key
              ? moved_key(written, semitones)
              : moved_chord(written, plan.movable[i], semitones, plan, plan.key_at[i]);
      if (moved && *moved != written) edits.push_back({at, to, std::move(*moved)});
    }
  }
  return edits;
}

std::string transpose_document(std::string_view document, int semitones) {
  return apply_replacements(document, transpose_edits(document, 0, document.size(), semitones));
}

std::string apply_replacements(std::string_view text,
                               const std::vector<TextReplacement>& replacements) {
  std::string out;
  out.reserve(text.size() + replacements.size() * 2);
  std::size_t copied = 0;
  for (const TextReplacement& r : replacements) {
    out.append(text.substr(copied, r.begin - copied));
    out += r.text;
    copied = r.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace chordpro
