#include "lsp/src/text_change.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {
namespace {

constexpr std::uint32_t FAR = std::numeric_limits<std::uint32_t>::max();

Range range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
  return Range{Position{l1, c1}, Position{l2, c2}};
}

struct ChangeCase {
  std::string_view label;
  std::string_view text;
  Range range;
  std::string_view new_text;
  bool utf16;
  std::string_view expected;
  bool clamped;
  bool snapped;
};

// "ab", "cd" and an empty last line, with a CRLF and an LF break.
constexpr std::string_view CRLF_TEXT = "ab\r\ncd\n";
// "a", U+1F600 (two UTF-16 units, four bytes), "b".
constexpr std::string_view EMOJI =
    "a\xF0\x9F\x98\x80"
    "b";
// U+00E9 (two bytes), "a".
constexpr std::string_view ACCENT =
    "\xC3\xA9"
    "a";

TEST(TextChange, AppliesAndClampsRanges) {
  const ChangeCase cases[] = {
      {"across a CRLF break", CRLF_TEXT, range(0, 1, 1, 1), "X", true, "aXd\n", false, false},
      {"insert at a line end goes before its CRLF", CRLF_TEXT, range(0, 2, 0, 2), "X", true,
       "abX\r\ncd\n", false, false},
      {"delete a CRLF break whole", CRLF_TEXT, range(0, 2, 1, 0), "", false, "abcd\n", false,
       false},
      {"the empty line after a final break exists", CRLF_TEXT, range(2, 0, 2, 0), "X", true,
       "ab\r\ncd\nX", false, false},
      {"character past the line end", CRLF_TEXT, range(0, 10, 0, 10), "X", true, "abX\r\ncd\n",
       true, false},
      // Between "\r" and "\n" is not a position: the offset clamps to before the "\r".
      {"offset onto the CR", CRLF_TEXT, range(0, 2, 0, 3), "", false, "ab\r\ncd\n", true, false},
      {"line past the end", CRLF_TEXT, range(9, 0, 9, 4), "X", true, "ab\r\ncd\nX", true, false},
      {"end line past the end", CRLF_TEXT, range(1, 1, 7, 0), "", true, "ab\r\nc", true, false},
      {"reversed range on two lines", CRLF_TEXT, range(1, 1, 0, 1), "X", true, "aXd\n", true,
       false},
      {"reversed range on one line", CRLF_TEXT, range(1, 2, 1, 0), "", false, "ab\r\n\n", true,
       false},
      {"reversed after clamping", CRLF_TEXT, range(5, 0, 1, 0), "", true, "ab\r\n", true, false},
      {"replace everything with a far end", CRLF_TEXT, range(0, 0, FAR, FAR), "new", true, "new",
       true, false},
      {"largest offsets on an existing line", CRLF_TEXT, range(1, FAR, 1, FAR), "X", false,
       "ab\r\ncdX\n", true, false},
      {"empty text", "", range(0, 0, 0, 0), "hello", true, "hello", false, false},
      {"empty text, far position", "", range(3, 3, 3, 3), "hello", false, "hello", true, false},
      {"a lone CR is a character", "a\rb", range(0, 2, 0, 3), "", true, "a\r", false, false},
      {"no second line after a lone CR", "a\rb", range(1, 0, 1, 0), "X", true, "a\rbX", true,
       false},
      {"after an astral character", EMOJI, range(0, 3, 0, 3), "X", true,
       "a\xF0\x9F\x98\x80X"
       "b",
       false, false},
      {"astral character in UTF-8", EMOJI, range(0, 5, 0, 6), "X", false, "a\xF0\x9F\x98\x80X",
       false, false},
      // Inside a character: forward to its end, in both encodings.
      {"inside a surrogate pair", EMOJI, range(0, 2, 0, 2), "X", true,
       "a\xF0\x9F\x98\x80X"
       "b",
       false, true},
      {"delete from inside a surrogate pair", EMOJI, range(0, 0, 0, 2), "", true, "b", false, true},
      {"inside a UTF-8 sequence", ACCENT, range(0, 1, 0, 1), "X", false,
       "\xC3\xA9X"
       "a",
       false, true},
      {"two-byte character in UTF-16", ACCENT, range(0, 1, 0, 2), "", true, "\xC3\xA9", false,
       false},
  };
  for (const ChangeCase& c : cases) {
    std::string text(c.text);
    const AppliedChange applied = apply_text_change(text, c.range, c.new_text, c.utf16);
    EXPECT_EQ(text, c.expected) << c.label;
    EXPECT_EQ(applied.clamped, c.clamped) << c.label;
    EXPECT_EQ(applied.snapped, c.snapped) << c.label;
    EXPECT_LE(applied.start, applied.end) << c.label;
  }
}

// The reference model: the document as a list of characters, each held as its UTF-8 bytes;
// positions found by walking the list one character at a time.
class Model {
 public:
  explicit Model(const std::vector<std::string>& chars) : chars_(chars) {}

  std::string text() const {
    std::string out;
    for (const std::string& c : chars_) out += c;
    return out;
  }

  std::uint32_t line_count() const {
    std::uint32_t lines = 1;
    for (const std::string& c : chars_) lines += c == "\n" ? 1 : 0;
    return lines;
  }

  // The first character of a line and the end of its content (before "\r\n" or "\n").
  bool line_bounds(std::uint32_t line, std::size_t& first, std::size_t& end) const {
    first = 0;
    for (std::uint32_t l = 0; l < line; ++l) {
      while (first < chars_.size() && chars_[first] != "\n") ++first;
      if (first == chars_.size()) return false;
      ++first;
    }
    end = first;
    while (end < chars_.size() && chars_[end] != "\n") ++end;
    if (end < chars_.size() && end > first && chars_[end - 1] == "\r") --end;
    return true;
  }

  std::uint32_t units(const std::string& c, bool utf16) const {
    return utf16 ? (c.size() == 4 ? 2 : 1) : static_cast<std::uint32_t>(c.size());
  }

  std::uint32_t line_length(std::uint32_t line, bool utf16) const {
    std::size_t first = 0;
    std::size_t end = 0;
    if (!line_bounds(line, first, end)) return 0;
    std::uint32_t total = 0;
    for (std::size_t i = first; i < end; ++i) total += units(chars_[i], utf16);
    return total;
  }

  // The character index a position names, and whether it was clamped or moved forward.
  std::size_t index(Position p, bool utf16, bool& clamped, bool& snapped) const {
    std::size_t first = 0;
    std::size_t end = 0;
    if (!line_bounds(p.line, first, end)) {
      clamped = true;
      return chars_.size();
    }
    std::uint64_t at = 0;
    std::size_t i = first;
    for (; i < end && at < p.character; ++i) at += units(chars_[i], utf16);
    if (at < p.character) clamped = true;
    if (at > p.character) snapped = true;
    return i;
  }

  AppliedChange apply(const Range& r, const std::vector<std::string>& inserted, bool utf16) {
    AppliedChange applied;
    std::size_t a = index(r.start, utf16, applied.clamped, applied.snapped);
    std::size_t b = index(r.end, utf16, applied.clamped, applied.snapped);
    if (b < a) {
      std::swap(a, b);
      applied.clamped = true;
    }
    chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(a),
                 chars_.begin() + static_cast<std::ptrdiff_t>(b));
    chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(a), inserted.begin(),
                  inserted.end());
    return applied;
  }

 private:
  std::vector<std::string> chars_;
};

// ASCII, line breaks of all three kinds, two- and three-byte characters and astral ones.
const std::vector<std::string> PIECES = {
    "a",
    "b",
    "Z",
    " ",
    "[",
    "\n",
    "\n",
    "\r\n",
    "\r\n",
    "\r",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\xF0\x9D\x84\x9E",
};

std::vector<std::string> random_chars(std::mt19937& rng, std::size_t max_pieces) {
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> piece(0, PIECES.size() - 1);
  std::vector<std::string> chars;
  for (std::size_t n = count(rng); n > 0; --n) {
    const std::string& p = PIECES[piece(rng)];
    if (p == "\r\n") {
      chars.push_back("\r");
      chars.push_back("\n");
    } else {
      chars.push_back(p);
    }
  }
  return chars;
}

std::string joined(const std::vector<std::string>& chars) {
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

// Mostly positions inside the document, some just past a line's end or past the last line.
Position random_position(std::mt19937& rng, const Model& model, bool utf16) {
  const std::uint32_t lines = model.line_count();
  std::uniform_int_distribution<std::uint32_t> line_pick(0, lines);
  std::uint32_t line = line_pick(rng);
  if (line == lines && rng() % 3 != 0) line = lines - 1;
  std::uniform_int_distribution<std::uint32_t> char_pick(0, model.line_length(line, utf16) + 2);
  return Position{line, char_pick(rng)};
}

// Random edits applied one by one to the stored text must give what the editor, holding the
// whole text, computes for itself; the reference model stands in for the editor. Short texts
// reach every corner of a line; long ones make the line search skip whole blocks.
void check_random_edits(std::uint32_t seeds, std::size_t max_pieces, int edits) {
  for (const bool utf16 : {true, false}) {
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
      std::mt19937 rng(seed);
      const std::vector<std::string> initial = random_chars(rng, max_pieces);
      Model model(initial);
      std::string stored = joined(initial);
      for (int edit = 0; edit < edits; ++edit) {
        Range r{random_position(rng, model, utf16), random_position(rng, model, utf16)};
        const std::vector<std::string> inserted = random_chars(rng, 6);
        const std::string new_text = joined(inserted);
        const AppliedChange expected = model.apply(r, inserted, utf16);
        const AppliedChange applied = apply_text_change(stored, r, new_text, utf16);
        ASSERT_EQ(stored, model.text())
            << "seed " << seed << " edit " << edit << " utf16 " << utf16;
        ASSERT_EQ(applied.clamped, expected.clamped) << "seed " << seed << " edit " << edit;
        ASSERT_EQ(applied.snapped, expected.snapped) << "seed " << seed << " edit " << edit;
      }
    }
  }
}

TEST(TextChange, IncrementalEditsMatchTheWholeText) {
  check_random_edits(300, 40, 30);
  check_random_edits(10, 4000, 40);
}

}  // namespace
}  // namespace lsp
