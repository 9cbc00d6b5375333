#include "chordpro/src/chord_tones.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>

namespace chordpro {
namespace {

// What a word of a chord symbol does to the chord. The words are those recognize_chord accepts
// (chord_symbol.cc), each with its meaning; a test checks that every symbol it accepts is read.
enum class Op : std::uint8_t {
  Minor,
  Diminished,
  DiminishedSeventh,  // "o7"
  Augmented,
  HalfDiminished,
  MinorDegree,   // "mi7": minor, then the degree in `value`
  MajorMark,     // "maj", "M": a later 7, 9, 11 or 13 takes the major seventh
  Triangle,      // "Δ", "^": as MajorMark, and alone the major seventh chord
  MajorDegree,   // "ma7": the major mark, then the degree in `value`
  Degree,        // 2, 4, 5, 6, 7, 9, 11, 13
  SixNine,       // "69", "6/9"
  Sus,           // the suspended note, `value` semitones
  Add,           // an added tone, `value` semitones
  Alter,         // an altered fifth, sixth or extension: `value` semitones, in the role `role`
  MajorSeventh,  // "#7", "+7"
  MinorSeventh,  // "b7"
  Alt,
  Omit,  // `value` is the degree: 3, 5 or 7
  Open,
  Close,
  Separator,
};

struct Word {
  std::string_view text;
  Op op;
  std::uint8_t value = 0;
  ToneRole role = ToneRole::Added;
};

// Only right after the root and its accidental.
constexpr std::array<Word, 17> QUALITY_WORDS{{
    {"m", Op::Minor},
    {"min", Op::Minor},
    {"mi6", Op::MinorDegree, 6},
    {"mi7", Op::MinorDegree, 7},
    {"mi9", Op::MinorDegree, 9},
    {"mi11", Op::MinorDegree, 11},
    {"mi13", Op::MinorDegree, 13},
    {"-", Op::Minor},
    {"dim", Op::Diminished},
    {"aug", Op::Augmented},
    {"+", Op::Augmented},
    {"\xC2\xB0" /* ° */, Op::Diminished},
    {"\xC2\xBA" /* º */, Op::Diminished},
    {"\xC3\xB8" /* ø */, Op::HalfDiminished},
    {"\xC3\x98" /* Ø */, Op::HalfDiminished},
    {"sus", Op::Sus, 5},
    {"o7", Op::DiminishedSeventh},
}};

constexpr std::array<Word, 69> PART_WORDS{{
    {"maj", Op::MajorMark},
    {"Maj", Op::MajorMark},
    {"MAJ", Op::MajorMark},
    {"M", Op::MajorMark},
    {"\xCE\x94" /* Δ */, Op::Triangle},
    {"\xE2\x88\x86" /* ∆ */, Op::Triangle},
    {"^", Op::Triangle},
    {"ma7", Op::MajorDegree, 7},
    {"ma9", Op::MajorDegree, 9},
    {"ma11", Op::MajorDegree, 11},
    {"ma13", Op::MajorDegree, 13},
    {"2", Op::Degree, 2},
    {"4", Op::Degree, 4},
    {"5", Op::Degree, 5},
    {"6", Op::Degree, 6},
    {"7", Op::Degree, 7},
    {"9", Op::Degree, 9},
    {"11", Op::Degree, 11},
    {"13", Op::Degree, 13},
    {"69", Op::SixNine},
    {"6/9", Op::SixNine},
    {"sus", Op::Sus, 5},
    {"add2", Op::Add, 2},
    {"add4", Op::Add, 5},
    {"add6", Op::Add, 9},
    {"add9", Op::Add, 14},
    {"add11", Op::Add, 17},
    {"add13", Op::Add, 21},
    {"add#11", Op::Add, 18},
    {"addb9", Op::Add, 13},
    {"b5", Op::Alter, 6, ToneRole::Fifth},
    {"#5", Op::Alter, 8, ToneRole::Fifth},
    {"+5", Op::Alter, 8, ToneRole::Fifth},
    {"-5", Op::Alter, 6, ToneRole::Fifth},
    {"b6", Op::Alter, 8, ToneRole::Sixth},
    {"#6", Op::Alter, 10, ToneRole::Sixth},
    {"b9", Op::Alter, 13, ToneRole::Ninth},
    {"#9", Op::Alter, 15, ToneRole::Ninth},
    {"+9", Op::Alter, 15, ToneRole::Ninth},
    {"-9", Op::Alter, 13, ToneRole::Ninth},
    {"b11", Op::Alter, 16, ToneRole::Eleventh},
    {"#11", Op::Alter, 18, ToneRole::Eleventh},
    {"+11", Op::Alter, 18, ToneRole::Eleventh},
    {"b13", Op::Alter, 20, ToneRole::Thirteenth},
    {"#13", Op::Alter, 22, ToneRole::Thirteenth},
    {"-13", Op::Alter, 20, ToneRole::Thirteenth},
    {"b2", Op::Alter, 13, ToneRole::Ninth},
    {"#4", Op::Alter, 18, ToneRole::Eleventh},
    {"#2", Op::Alter, 15, ToneRole::Ninth},
    {"#7", Op::MajorSeventh},
    {"b7", Op::MinorSeventh},
    {"+7", Op::MajorSeventh},
    {"-6", Op::Alter, 8, ToneRole::Sixth},
    {"-11", Op::Alter, 16, ToneRole::Eleventh},
    {"+13", Op::Alter, 22, ToneRole::Thirteenth},
    {"-2", Op::Alter, 13, ToneRole::Ninth},
    {"alt", Op::Alt},
    {"no3", Op::Omit, 3},
    {"no5", Op::Omit, 5},
    {"omit3", Op::Omit, 3},
    {"omit5", Op::Omit, 5},
    {"no7", Op::Omit, 7},
    {"sus2", Op::Sus, 2},
    {"sus4", Op::Sus, 5},
    {"(", Op::Open},
    {")", Op::Close},
    {",", Op::Separator},
    {" ", Op::Separator},
    {"/", Op::Separator},
}};

// recognize_chord reads no longer word.
constexpr std::size_t MAX_BODY_BYTES = 48;
constexpr std::size_t MAX_WORDS = MAX_BODY_BYTES;

// The words of a chord body, found by a search that tries the longest word first at each place
// and backs out of dead ends, so that a body recognize_chord accepts is always split (its rules
// for parentheses and separators are the same). At the start a quality may stand too; there a
// leading "+" is the augmented quality ("C+7" is not C with a raised seventh) and a leading "-"
// the minor one, except in "-5", the flat fifth.
class Splitter {
 public:
  explicit Splitter(std::string_view body) : body_(body) {}

  bool split() { return body_.size() <= MAX_BODY_BYTES && from(0, false); }
  [[nodiscard]] std::span<const Word* const> words() const { return {words_.data(), count_}; }

 private:
  bool from(std::size_t at, bool inside) {
    if (at == body_.size()) return !inside;
    std::bitset<MAX_BODY_BYTES + 1>& dead = dead_[inside ? 1 : 0];
    if (dead[at]) return false;
    const std::string_view rest = body_.substr(at);
    // Longest first, so that "6" of "69" or "sus" of "sus2" comes second.
    std::array<const Word*, QUALITY_WORDS.size() + PART_WORDS.size()> order{};
    std::size_t candidates = 0;
    if (at == 0) {
      const bool sign = rest.starts_with("+") || (rest.starts_with("-") && !rest.starts_with("-5"));
      for (const Word& row : QUALITY_WORDS) {
        if (rest.starts_with(row.text)) order[candidates++] = &row;
      }
      if (sign && try_words({order.data(), candidates}, at, inside)) return true;
      if (sign) candidates = 0;
    }
    for (const Word& row : PART_WORDS) {
      if (rest.starts_with(row.text)) order[candidates++] = &row;
    }
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(candidates),
                     [](const Word* a, const Word* b) { return a->text.size() > b->text.size(); });
    if (try_words({order.data(), candidates}, at, inside)) return true;
    dead[at] = true;
    return false;
  }

  bool try_words(std::span<const Word* const> candidates, std::size_t at, bool inside) {
    for (const Word* word : candidates) {
      bool next_inside = inside;
      if (word->op == Op::Open) {
        if (inside) continue;
        next_inside = true;
      } else if (word->op == Op::Close) {
        if (!inside || body_[at - 1] == '(') continue;  // "()" is not a list
        next_inside = false;
      } else if (word->op == Op::Separator && !inside) {
        continue;  // separators only inside a list
      }
      words_[count_++] = word;
      if (from(at + word->text.size(), next_inside)) return true;
      --count_;
    }
    return false;
  }

  std::string_view body_;
  std::array<const Word*, MAX_WORDS> words_{};
  std::size_t count_ = 0;
  std::array<std::bitset<MAX_BODY_BYTES + 1>, 2> dead_{};
};

constexpr int NONE = -1;

// The chord as its words leave it, before the tones are laid out.
struct Reading {
  int third = 4;
  bool third_from_quality = false;
  bool third_optional = false;
  bool diminished = false;
  bool power = false;
  std::uint32_t altered_fifths = 0;  // bit per semitone
  int explicit_seventh = NONE;
  bool seventh_named = false;
  bool major_mark = false;
  bool triangle = false;
  bool sixth = false;
  bool after_six = false;
  int top = 0;            // 9, 11 or 13: the extension that names the chord
  std::uint32_t sus = 0;  // bit per semitone: 2 or 5
  bool alt = false;
  std::uint32_t omitted = 0;      // bit per degree: 3, 5, 7
  std::vector<ChordTone> extras;  // added tones and altered extensions, in the order written
};

void read_degree(Reading& r, int degree, bool inside) {
  switch (degree) {
    case 2:
      r.extras.push_back({2, ToneRole::Added, true});
      r.third_optional = true;
      break;
    case 4: r.sus |= 1u << 5; break;
    case 5: r.power = true; break;
    case 6:
      r.sixth = true;
      r.after_six = true;
      break;
    case 7: r.seventh_named = true; break;
    default: {  // 9, 11, 13
      if (inside || r.after_six) {
        const ToneRole role = degree == 9    ? ToneRole::Ninth
                              : degree == 11 ? ToneRole::Eleventh
                                             : ToneRole::Thirteenth;
        const int semitones = degree == 9 ? 14 : degree == 11 ? 17 : 21;
        r.extras.push_back({static_cast<std::uint8_t>(semitones), role, true});
      } else {
        r.top = std::max(r.top, degree);
        r.seventh_named = true;
      }
    }
  }
}

void read_word(Reading& r, const Word& word, bool& inside) {
  switch (word.op) {
    case Op::Minor:
      r.third = 3;
      r.third_from_quality = true;
      break;
    case Op::Diminished:
      r.third = 3;
      r.third_from_quality = true;
      r.diminished = true;
      r.altered_fifths |= 1u << 6;
      break;
    case Op::DiminishedSeventh:
      r.third = 3;
      r.third_from_quality = true;
      r.diminished = true;
      r.altered_fifths |= 1u << 6;
      r.seventh_named = true;
      break;
    case Op::Augmented:
      r.third_from_quality = true;
      r.altered_fifths |= 1u << 8;
      break;
    case Op::HalfDiminished:
      r.third = 3;
      r.third_from_quality = true;
      r.altered_fifths |= 1u << 6;
      r.explicit_seventh = 10;
      break;
    case Op::MinorDegree:
      r.third = 3;
      r.third_from_quality = true;
      read_degree(r, word.value, inside);
      break;
    case Op::MajorMark: r.major_mark = true; break;
    case Op::Triangle:
      r.major_mark = true;
      r.triangle = true;
      break;
    case Op::MajorDegree:
      r.major_mark = true;
      read_degree(r, word.value, inside);
      break;
    case Op::Degree: read_degree(r, word.value, inside); break;
    case Op::SixNine:
      r.sixth = true;
      r.after_six = true;
      r.extras.push_back({14, ToneRole::Ninth, true});
      break;
    case Op::Sus: r.sus |= 1u << word.value; break;
    case Op::Add: r.extras.push_back({word.value, ToneRole::Added, true}); break;
    case Op::Alter:
      if (word.role == ToneRole::Fifth) {
        r.altered_fifths |= 1u << word.value;
      } else {
        r.extras.push_back({word.value, word.role, true});
      }
      break;
    case Op::MajorSeventh: r.explicit_seventh = 11; break;
    case Op::MinorSeventh: r.explicit_seventh = 10; break;
    case Op::Alt:
      r.alt = true;
      r.seventh_named = true;
      break;
    case Op::Omit: r.omitted |= 1u << word.value; break;
    case Op::Open: inside = true; break;
    case Op::Close: inside = false; break;
    case Op::Separator: break;
  }
}

bool has_extra(const Reading& r, ToneRole role) {
  return std::any_of(r.extras.begin(), r.extras.end(),
                     [&](const ChordTone& t) { return t.role == role; });
}

std::uint8_t pitch_class(Note note, std::optional<Accidental> accidental) {
  constexpr std::array<int, 7> NATURAL{0, 2, 4, 5, 7, 9, 11};
  int pitch = NATURAL[static_cast<std::size_t>(note)];
  if (accidental) pitch += *accidental == Accidental::Sharp ? 1 : -1;
  return static_cast<std::uint8_t>((pitch + 12) % 12);
}

// Adds `tone` unless its pitch class is there already; then the tone there becomes essential
// when this one is.
void add_tone(std::vector<ChordTone>& tones, ChordTone tone) {
  for (ChordTone& present : tones) {
    if (present.semitones % 12 == tone.semitones % 12) {
      present.essential = present.essential || tone.essential;
      return;
    }
  }
  tones.push_back(tone);
}

std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

PitchClassSet ChordTones::pitch_classes() const {
  PitchClassSet set = 0;
  for (const ChordTone& tone : tones)
    set |= static_cast<PitchClassSet>(1u << ((root + tone.semitones) % 12));
  return set;
}

PitchClassSet ChordTones::essential_pitch_classes() const {
  PitchClassSet set = 0;
  for (const ChordTone& tone : tones) {
    if (tone.essential) set |= static_cast<PitchClassSet>(1u << ((root + tone.semitones) % 12));
  }
  return set;
}

std::optional<ChordTones> chord_tones(const ChordSymbol& chord) {
  Splitter splitter(chord.rest);
  if (!splitter.split()) return std::nullopt;
  Reading r;
  bool inside = false;
  for (const Word* word : splitter.words()) read_word(r, *word, inside);

  ChordTones result;
  result.root = pitch_class(chord.root, chord.accidental);
  result.tones.push_back({0, ToneRole::Root, true});

  std::vector<ChordTone>& tones = result.tones;
  // Third, or the suspended notes.
  const bool no_third = r.sus != 0 || (r.power && !r.third_from_quality) || (r.omitted & (1u << 3));
  if (r.sus != 0) {
    for (const int s : {2, 5}) {
      if (r.sus & (1u << s)) add_tone(tones, {u8(s), ToneRole::Suspended, true});
    }
  } else if (!no_third) {
    const bool optional = r.third_optional || (r.top == 11 && r.third == 4);
    add_tone(tones, {u8(r.third), ToneRole::Third, !optional});
  }

  // Fifth: an altered one replaces it; "alt" leaves the fifth to its alterations.
  if (!(r.omitted & (1u << 5))) {
    if (r.altered_fifths != 0) {
      for (const int s : {6, 8}) {
        if (r.altered_fifths & (1u << s)) add_tone(tones, {u8(s), ToneRole::Fifth, true});
      }
    } else if (!r.alt) {
      // The fifth is what a power chord, or a chord without its third, holds besides the root.
      add_tone(tones, {7, ToneRole::Fifth, r.power || (r.omitted & (1u << 3)) != 0});
    }
  }

  if (r.sixth) add_tone(tones, {9, ToneRole::Sixth, true});

  if (!(r.omitted & (1u << 7))) {
    int seventh = r.explicit_seventh;
    if (seventh == NONE && (r.seventh_named || (r.triangle && r.top == 0))) {
      seventh = r.major_mark ? 11 : r.diminished ? 9 : 10;
    }
    if (seventh != NONE) add_tone(tones, {u8(seventh), ToneRole::Seventh, true});
  }

  // The extensions below the top one are optional; an altered one replaces the natural one.
  if (r.top >= 9 && !has_extra(r, ToneRole::Ninth)) {
    add_tone(tones, {14, ToneRole::Ninth, r.top == 9});
  }
  if (r.top >= 11 && !has_extra(r, ToneRole::Eleventh) &&
      (r.top == 11 || no_third || r.third == 3)) {
    add_tone(tones, {17, ToneRole::Eleventh, r.top == 11});
  }
  if (r.top == 13 && !has_extra(r, ToneRole::Thirteenth)) {
    add_tone(tones, {21, ToneRole::Thirteenth, true});
  }
  for (const ChordTone& extra : r.extras) {
    if (extra.role != ToneRole::Added) add_tone(tones, extra);
  }
  for (const ChordTone& extra : r.extras) {
    if (extra.role == ToneRole::Added) add_tone(tones, extra);
  }
  if (r.alt) {
    for (const int s : {13, 15, 18, 20}) {
      add_tone(tones, {u8(s),
                       s < 17    ? ToneRole::Ninth
                       : s == 18 ? ToneRole::Eleventh
                                 : ToneRole::Thirteenth,
                       false});
      result.one_of |= static_cast<PitchClassSet>(1u << ((result.root + s) % 12));
    }
  }

  // By degree: role first, then the interval; the slash bass last.
  std::stable_sort(tones.begin(), tones.end(), [](const ChordTone& a, const ChordTone& b) {
    return a.role != b.role ? a.role < b.role : a.semitones < b.semitones;
  });

  if (!chord.bass.empty()) {
    // A note letter and an optional "#" or "b", as recognize_chord gives it.
    const std::string_view bass = chord.bass;
    const std::optional<Note> note = note_from_char(static_cast<unsigned char>(bass[0]));
    const bool sign = bass.size() == 2 && (bass[1] == '#' || bass[1] == 'b');
    if (!note || (bass.size() != 1 && !sign)) return std::nullopt;
    std::optional<Accidental> accidental;
    if (sign) accidental = bass[1] == '#' ? Accidental::Sharp : Accidental::Flat;
    result.bass = pitch_class(*note, accidental);
    add_tone(tones, {u8((*result.bass - result.root + 12) % 12), ToneRole::Bass, true});
  }
  return result;
}

std::optional<ChordTones> chord_tones(std::string_view word) {
  const std::optional<ChordSymbol> chord = recognize_chord(word);
  return chord ? chord_tones(*chord) : std::nullopt;
}

}  // namespace chordpro
