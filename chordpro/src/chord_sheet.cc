#include "chordpro/src/chord_sheet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/chord_symbol.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/text.h"
#include "chordpro/src/utf8.h"

namespace chordpro {
namespace {

constexpr std::size_t TAB_WIDTH = 8;

// The words chord sheets start a section name with, and the environment each opens. Only
// chorus, verse and bridge have environments of their own; every other section becomes a verse
// with the name as its label. A custom environment ("start_of_intro") would need a name of one
// word, a hyphenated one ("start_of_pre-chorus") would read as the environment "pre" with the
// selector "chorus", and readers that do not know it print it plainly; a labelled verse is
// read and shown with its name everywhere.
struct SectionWord {
  std::string_view word;
  std::string_view environment;
};
constexpr std::array<SectionWord, 33> SECTION_WORDS = {{
    {"chorus", "chorus"},     {"refrain", "chorus"},     {"verse", "verse"},
    {"bridge", "bridge"},     {"intro", "verse"},        {"outro", "verse"},
    {"pre-chorus", "verse"},  {"prechorus", "verse"},    {"pre", "verse"},
    {"post-chorus", "verse"}, {"postchorus", "verse"},   {"post", "verse"},
    {"solo", "verse"},        {"instrumental", "verse"}, {"interlude", "verse"},
    {"hook", "verse"},        {"coda", "verse"},         {"tag", "verse"},
    {"break", "verse"},       {"breakdown", "verse"},    {"ending", "verse"},
    {"riff", "verse"},        {"guitar", "verse"},       {"lead", "verse"},
    {"vamp", "verse"},        {"turnaround", "verse"},   {"middle", "verse"},
    {"strophe", "verse"},     {"link", "verse"},         {"build", "verse"},
    {"drop", "verse"},        {"piano", "verse"},        {"fill", "verse"},
}};

// One line of the text, without its line end, and its line end ("\n", "\r\n" or "" for a last
// line without one).
struct SheetLine {
  std::string_view content;
  std::string_view ending;
};

std::vector<SheetLine> split_lines(std::string_view text) {
  std::vector<SheetLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    const bool crlf = lf > start && text[lf - 1] == '\r';
    const std::size_t content_end = crlf ? lf - 1 : lf;
    lines.push_back(
        {text.substr(start, content_end - start), text.substr(content_end, lf + 1 - content_end)});
    start = lf + 1;
  }
  return lines;
}

// A word of a chord line, with the column it starts at: a chord (or "no chord" mark), a bar
// line, or a repeat mark ("x2"), which goes in as an annotation.
struct Word {
  enum class Kind : std::uint8_t { Chord, Bar, Repeat };
  std::string_view text;
  std::size_t column = 0;
  Kind kind = Kind::Chord;
};

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "x2", "2x", "X3", "(x2)", "(2x)": how often a line of chords is played.
bool is_repeat_mark(std::string_view word) {
  if (word.size() >= 2 && word.front() == '(' && word.back() == ')')
    word = word.substr(1, word.size() - 2);
  if (word.size() < 2) return false;
  if (word.front() == 'x' || word.front() == 'X') return is_digits(word.substr(1));
  if (word.back() == 'x' || word.back() == 'X') return is_digits(word.substr(0, word.size() - 1));
  return false;
}

// Steps over the characters of `line`, giving each one's bytes and column.
template <typename Visit>
std::size_t for_each_char(std::string_view line, Visit&& visit) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t next = i + utf8::char_length(line, i);
    visit(i, next, column);
    column = line[i] == '\t' ? (column / TAB_WIDTH + 1) * TAB_WIDTH : column + 1;
    i = next;
  }
  return column;
}

// The words of `line`, or nothing when it is not a chord line.
std::optional<std::vector<Word>> chord_words(std::string_view line) {
  std::vector<Word> words;
  bool any_chord = false;
  bool ok = true;
  std::optional<std::size_t> word_begin;  // byte offset of the word being read
  std::size_t word_column = 0;
  const auto finish = [&](std::size_t end) {
    Word word{line.substr(*word_begin, end - *word_begin), word_column, Word::Kind::Chord};
    if (recognize_chord(word.text) || is_no_chord_mark(word.text)) {
      any_chord = true;
    } else if (is_bar_word(word.text)) {
      word.kind = Word::Kind::Bar;
    } else if (is_repeat_mark(word.text)) {
      word.kind = Word::Kind::Repeat;
    } else {
      ok = false;
    }
    words.push_back(word);
    word_begin.reset();
  };
  for_each_char(line, [&](std::size_t at, std::size_t, std::size_t column) {
    const bool space = text::white_space_length_at(line, at) > 0;
    if (space && word_begin) finish(at);
    if (!space && !word_begin) {
      word_begin = at;
      word_column = column;
    }
  });
  if (word_begin) finish(line.size());
  if (!ok || !any_chord) return std::nullopt;
  return words;
}

// A directive line as written: "{", a name, optionally ":" and a value, "}".
std::optional<DirectiveKind> directive_of(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  const std::string_view inner = t.substr(1, t.size() - 2);
  std::string_view name = text::trim(inner.substr(0, inner.find(':')));
  name = name.substr(0, text::find_white_space(name).pos);
  return DirectiveKind::resolve_with_selector(name).first;
}

bool is_chordpro_line(std::string_view line) {
  if (!line.empty() && line.front() == '#') return true;
  if (directive_of(line)) return true;
  const std::size_t open = line.find('[');
  return open != std::string_view::npos && line.find(']', open) != std::string_view::npos;
}

// The bracketed text a chord or repeat mark goes in as.
std::string bracketed(const Word& word) {
  std::string out = word.kind == Word::Kind::Repeat ? "[*" : "[";
  out += word.text;
  out += ']';
  return out;
}

// The lyrics with the chords put in.
std::string merge(const std::vector<Word>& words, std::string_view lyrics) {
  std::string out;
  out.reserve(lyrics.size() + words.size() * 6);
  std::size_t next = 0;  // the next word to put in
  bool after_backslash = false;
  const auto put_chords_up_to = [&](std::size_t column) {
    for (; next < words.size() && words[next].column <= column; ++next) {
      if (words[next].kind == Word::Kind::Bar) continue;
      if (after_backslash) {
        // A backslash right before "[" would make the chord text: the chord goes in front of
        // the backslash instead, one column early.
        out.insert(out.size() - 1, bracketed(words[next]));
      } else {
        out += bracketed(words[next]);
      }
    }
  };
  const std::size_t end_column =
      for_each_char(lyrics, [&](std::size_t at, std::size_t to, std::size_t column) {
        put_chords_up_to(column);
        const char c = lyrics[at];
        if (c == '[' || c == ']' || c == '{' || c == '}') out += '\\';
        out.append(lyrics.substr(at, to - at));
        after_backslash = c == '\\';
      });
  std::size_t column = end_column;
  for (; next < words.size(); ++next) {
    if (words[next].kind == Word::Kind::Bar) continue;
    if (words[next].column > column) {
      out.append(words[next].column - column, ' ');
      column = words[next].column;
      after_backslash = false;
    }
    if (after_backslash) {
      out.insert(out.size() - 1, bracketed(words[next]));
    } else {
      out += bracketed(words[next]);
    }
  }
  return out;
}

// A chord line with nothing under it: its chords and bars at their columns.
std::string chords_only(const std::vector<Word>& words) {
  std::string out;
  std::size_t column = 0;
  for (const Word& word : words) {
    if (word.column > column) {
      out.append(word.column - column, ' ');
      column = word.column;
    }
    if (word.kind == Word::Kind::Bar) {
      out += word.text;
      column += word.text.size();
    } else {
      out += bracketed(word);
    }
  }
  return out;
}

class Converter {
 public:
  explicit Converter(std::string_view text) : lines_(split_lines(text)) {
    for (const SheetLine& line : lines_) {
      if (!line.ending.empty()) {
        default_ending_ = line.ending;
        break;
      }
    }
    out_.reserve(text.size() + text.size() / 8 + 64);
  }

  std::string run() {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const SheetLine& line = lines_[i];
      const std::optional<DirectiveKind> directive = directive_of(line.content);
      if (verbatim_end_) {
        emit(line.content, line.ending);
        if (directive && is_section_end(*directive)) verbatim_end_.reset();
        continue;
      }
      if (text::trim(line.content).empty()) {
        if (section_) {
          held_blanks_.push_back(line);
        } else {
          emit(line.content, line.ending);
        }
        continue;
      }
      if (const std::optional<SectionHeader> header = read_section_header(line.content)) {
        close_section();
        std::string start = "{start_of_";
        start += header->environment;
        if (!header->label.empty()) {
          start += ": ";
          start += header->label;
        }
        start += '}';
        emit(start, line.ending);
        section_ = header->environment;
        continue;
      }
      if (directive) {
        if (is_section_start(*directive)) close_section();
        if (section_ && is_section_end(*directive) &&
            directive->canonical_name() == "end_of_" + std::string(*section_)) {
          flush_blanks();
          section_.reset();
        }
        verbatim_end_ = grammar::verbatim_end_for(directive->tag());
        emit(line.content, line.ending);
        continue;
      }
      if (!is_chordpro_line(line.content)) {
        if (const std::optional<std::vector<Word>> words = chord_words(line.content)) {
          if (i + 1 < lines_.size() && is_lyrics(lines_[i + 1].content)) {
            emit(merge(*words, lines_[i + 1].content), lines_[i + 1].ending);
            ++i;
          } else {
            emit(chords_only(*words), line.ending);
          }
          continue;
        }
      }
      emit(line.content, line.ending);
    }
    close_section();
    return std::move(out_);
  }

 private:
  static bool is_lyrics(std::string_view line) {
    return !text::trim(line).empty() && !read_section_header(line) && !is_chordpro_line(line) &&
           !chord_words(line);
  }

  void emit(std::string_view content, std::string_view ending) {
    flush_blanks();
    out_ += content;
    out_ += ending;
    last_ending_ = ending;
  }

  void flush_blanks() {
    for (const SheetLine& blank : held_blanks_) {
      out_ += blank.content;
      out_ += blank.ending;
      last_ending_ = blank.ending;
    }
    held_blanks_.clear();
  }

  // Closes the open section after its last non-blank line; the blank lines held since then
  // follow the closing directive.
  void close_section() {
    if (!section_) return;
    if (!out_.empty() && last_ending_.empty())
      out_ += default_ending_;  // the text's last line had no line end
    out_ += "{end_of_";
    out_ += *section_;
    out_ += '}';
    const bool at_end = held_blanks_.empty() && last_ending_.empty();
    if (!at_end) out_ += default_ending_;
    last_ending_ = at_end ? std::string_view() : default_ending_;
    section_.reset();
    flush_blanks();
  }

  std::vector<SheetLine> lines_;
  std::string_view default_ending_ = "\n";
  std::string_view last_ending_ = "\n";
  std::string out_;
  std::optional<std::string_view> section_;
  std::optional<std::string_view> verbatim_end_;
  std::vector<SheetLine> held_blanks_;
};

}  // namespace

bool is_chord_line(std::string_view line) { return chord_words(line).has_value(); }

std::optional<SectionHeader> read_section_header(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 3 || t.front() != '[' || t.back() != ']') return std::nullopt;
  const std::string_view name = text::trim(t.substr(1, t.size() - 2));
  if (name.empty() || name.find_first_of("[]{}") != std::string_view::npos) return std::nullopt;
  if (recognize_chord(name) || is_no_chord_mark(name) || is_chord_annotation(name))
    return std::nullopt;
  std::size_t word_end = 0;
  while (word_end < name.size() &&
         ((name[word_end] >= 'A' && name[word_end] <= 'Z') ||
          (name[word_end] >= 'a' && name[word_end] <= 'z') || name[word_end] == '-')) {
    ++word_end;
  }
  const std::string word = text::ascii_lowercase(name.substr(0, word_end));
  for (const SectionWord& row : SECTION_WORDS) {
    if (row.word != word) continue;
    SectionHeader header;
    header.environment = row.environment;
    if (!text::equals_ignore_ascii_case(name, row.environment)) header.label = name;
    return header;
  }
  return std::nullopt;
}

std::string chord_sheet_to_chordpro(std::string_view text) { return Converter(text).run(); }

}  // namespace chordpro
