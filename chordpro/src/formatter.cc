#include "chordpro/src/formatter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "chordpro/src/ast.h"
#include "chordpro/src/chord.h"
#include "chordpro/src/text.h"
#include "chordpro/src/utf8.h"

namespace chordpro {
namespace {

// Full upper-casing of the characters whose upper-case form begins with a note letter "A" to
// "G". Only these can make a chord parse, since a chord starts with one of those seven letters;
// every other character either has no upper-case form, or one that starts with another letter
// ("ß" gives "SS", "ǰ" gives "J̌"), and leaves the chord unparsable either way. Beyond "a" to
// "g", the Unicode case mappings give such a form only for U+1E9A (upper-cased "Aʾ") and the
// Latin ligatures U+FB00 to U+FB04 ("FF", "FI", "FL", "FFI", "FFL"); a simple one-to-one
// mapping onto "A" to "G" exists for "a" to "g" alone.
struct UpperCase {
  char32_t from;
  std::string_view to;
};
constexpr std::array<UpperCase, 13> NOTE_UPPER_CASE = {{
    {U'a', "A"},
    {U'b', "B"},
    {U'c', "C"},
    {U'd', "D"},
    {U'e', "E"},
    {U'f', "F"},
    {U'g', "G"},
    {U'\u1E9A', "A\xCA\xBE"},  // LATIN SMALL LETTER A WITH RIGHT HALF RING
    {U'\uFB00', "FF"},
    {U'\uFB01', "FI"},
    {U'\uFB02', "FL"},
    {U'\uFB03', "FFI"},
    {U'\uFB04', "FFL"},
}};
static_assert(NOTE_UPPER_CASE.size() == 13);

std::optional<std::string_view> note_upper_case(char32_t c) {
  for (const UpperCase& row : NOTE_UPPER_CASE) {
    if (row.from == c) return row.to;
  }
  return std::nullopt;
}

// Both memos are keyed by the text as written. They stop growing at a fixed size, so a document
// full of distinct names costs the plain lookups and no more memory.
constexpr std::size_t MEMO_ENTRIES = 1024;
constexpr std::size_t MEMO_KEY_BYTES = 64;

// FNV-1a: keys are short (chord and directive names), where it beats the general string hash.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    const std::uint64_t h = text::fnv1a(s);
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

template <typename Value>
using Memo = std::unordered_map<std::string, Value, TransparentHash, std::equal_to<>>;

template <typename Value, typename Compute>
const Value& memoized(Memo<Value>& memo, std::string_view key, Value& scratch, Compute&& compute) {
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  if (memo.size() >= MEMO_ENTRIES || key.size() > MEMO_KEY_BYTES) {
    scratch = compute(key);
    return scratch;
  }
  return memo.emplace(std::string(key), compute(key)).first->second;
}

// What a directive name resolves to, as the formatter needs it.
struct ResolvedName {
  std::string canonical;  // full canonical name, then "-" and the selector when there is one
  DirectiveKind::Tag tag = DirectiveKind::Tag::Unknown;
  // Whether a line whose name is written as `canonical` is a section end. The line is judged as
  // written out; `canonical` never holds a ":" or surrounding whitespace, so that name is it.
  bool written_section_end = false;
};

ResolvedName resolve_name(std::string_view name) {
  auto [kind, selector] = DirectiveKind::resolve_with_selector(name);
  ResolvedName out;
  out.canonical = kind.full_canonical_name();
  if (selector) {
    out.canonical += '-';
    out.canonical += *selector;
  }
  out.tag = kind.tag();
  out.written_section_end =
      is_section_end(DirectiveKind::resolve_with_selector(out.canonical).first);
  return out;
}

// A chord's output text (without brackets), `collected` being the non-empty text between "["
// and "]" as written.
std::string format_chord(std::string_view collected) {
  std::string raised;
  const utf8::Decoded first = utf8::decode(collected, 0);
  if (const std::optional<std::string_view> upper = note_upper_case(first.value)) {
    raised.reserve(collected.size() + 2);
    raised.append(*upper);
    raised.append(collected.substr(first.length));
  } else {
    raised.assign(collected);  // unchanged, or no upper-case form that could start a chord
  }
  const std::optional<ChordDetail> detail = parse_chord(raised);
  if (!detail) return std::string(collected);
  std::string canonical = detail->canonical_text();
  // The canonical text must read back as the same chord; where it would not, writing it would
  // change the chord (and formatting again would change it once more).
  if (parse_chord(canonical) != detail) return std::string(collected);
  return canonical;
}

// The resolved directive and chord names, kept per thread from one document to the next: a
// songbook formatted file by file uses the same few dozen names in every song, and resolving
// them again for each small file would cost more than formatting it.
struct NameMemos {
  Memo<ResolvedName> names;
  Memo<std::string> chords;
  ResolvedName name_scratch;
  std::string chord_scratch;
};

class Formatter {
 public:
  Formatter(std::string_view text, NameMemos& memos) : memos_(memos) {
    out_.reserve(text.size() + text.size() / 16 + 16);
  }

  void add_line(std::string_view line) {
    const std::string_view t = text::trim_end(line);
    if (t.empty()) {
      ++pending_blanks_;
      return;
    }
    if (previous_section_end_ || pending_blanks_ > 0) out_ += '\n';
    pending_blanks_ = 0;
    previous_section_end_ = false;
    if (is_comment(t)) {
      out_ += t;
    } else if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
      previous_section_end_ = add_directive(t);
    } else {
      add_lyrics(t);
    }
    out_ += '\n';
  }

  std::string take() { return std::move(out_); }

 private:
  static bool is_comment(std::string_view t) {
    if (t.front() == '#') return true;
    if (text::white_space_length_at(t, 0) == 0) return false;
    const std::string_view rest = text::trim_start(t);
    return !rest.empty() && rest.front() == '#';
  }

  const ResolvedName& resolve(std::string_view name) {
    return memoized(memos_.names, name, memos_.name_scratch, resolve_name);
  }

  // Writes the directive line `t` ("{...}") and says whether it is a section end.
  bool add_directive(std::string_view t) {
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (!inner.empty() && inner.front() == '+') {
      out_ += t;  // a configuration override stays exactly as written
      return false;
    }
    const std::size_t colon = inner.find(':');
    std::string_view name = text::trim(inner.substr(0, colon));
    std::optional<std::string_view> value;
    if (colon != std::string_view::npos) {
      value = inner.substr(colon + 1);
    } else if (const text::WhiteSpaceMatch space = text::find_white_space(name);
               space.pos != std::string_view::npos) {
      // "{title My Song}" reads as "{title: My Song}" when the first word is a known name.
      const std::string_view head = name.substr(0, space.pos);
      const std::string_view tail = text::trim(name.substr(space.pos));
      const DirectiveKind::Tag tag = resolve(head).tag;
      if (!tail.empty() && tag != DirectiveKind::Tag::StartOfCustom &&
          tag != DirectiveKind::Tag::EndOfCustom && tag != DirectiveKind::Tag::Unknown) {
        name = head;
        value = tail;
      }
    }
    const ResolvedName& resolved = resolve(name);
    out_ += '{';
    out_ += resolved.canonical;
    if (value) {
      out_ += ": ";
      out_ += text::trim(*value);
    }
    out_ += '}';
    return resolved.written_section_end;
  }

  // Copies the line, rewriting chords. Runs of unchanged text, chords included, are copied in
  // one piece.
  void add_lyrics(std::string_view t) {
    std::size_t copied = 0;  // t[0, copied) is written out
    std::size_t i = 0;
    while (i < t.size()) {
      const void* found = std::memchr(t.data() + i, '[', t.size() - i);
      if (found == nullptr) break;
      const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(found) - t.data());
      const void* closing = std::memchr(t.data() + open + 1, ']', t.size() - open - 1);
      const std::size_t end =
          closing == nullptr
              ? t.size()
              : static_cast<std::size_t>(static_cast<const char*>(closing) - t.data());
      const std::string_view collected = t.substr(open + 1, end - open - 1);
      if (!collected.empty()) {
        const std::string& chord =
            memoized(memos_.chords, collected, memos_.chord_scratch, format_chord);
        if (chord != collected) {
          out_.append(t.substr(copied, open + 1 - copied));
          out_ += chord;
          copied = end;
        }
      }
      i = end + 1;
    }
    out_.append(t.substr(copied));
  }

  NameMemos& memos_;
  std::string out_;
  std::size_t pending_blanks_ = 0;
  bool previous_section_end_ = false;
};

}  // namespace

std::string format_document(std::string_view text) {
  thread_local NameMemos memos;
  Formatter formatter(text, memos);
  // Lines end at a line feed, a carriage return and line feed pair, or a lone carriage return;
  // a final line end starts no further line.
  const bool has_carriage_return = text.find('\r') != std::string_view::npos;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t remaining = text.size() - start;
    const char* base = text.data() + start;
    const void* lf = std::memchr(base, '\n', remaining);
    std::size_t end = lf == nullptr
                          ? text.size()
                          : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    if (const void* cr = has_carriage_return ? std::memchr(base, '\r', end - start) : nullptr;
        cr != nullptr) {
      end = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    }
    formatter.add_line(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return formatter.take();
}

}  // namespace chordpro
