#include "lsp/src/line_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "chordpro/testing/song_corpus.h"
#include "lsp/src/convert.h"

namespace lsp {
namespace {

// Every line number, and a few past the end, gives the very view line_at gives: same bytes and
// the same place in the text.
void expect_same_lines(std::string_view text) {
  const LineIndex index(text);
  const std::size_t lines = index.line_count();
  for (std::size_t n = 0; n < lines + 3; ++n) {
    const std::string_view expected = convert::line_at(text, n);
    const std::string_view got = index.line(text, n);
    ASSERT_EQ(got.data(), expected.data()) << "line " << n << " of " << lines;
    ASSERT_EQ(got.size(), expected.size()) << "line " << n << " of " << lines;
  }
  EXPECT_TRUE(index.line(text, std::size_t(-1)).empty());
  EXPECT_EQ(index.line(text, lines).data(), nullptr);  // the first line beyond the text
}

TEST(LineIndexTest, SameLinesAsLineAtOnHandMadeTexts) {
  const std::string_view texts[] = {"",
                                    "\n",
                                    "\n\n",
                                    "a",
                                    "a\n",
                                    "a\r\n",
                                    "\r\n\r\n",
                                    "a\rb\r",
                                    "\r",
                                    "x\r\ny\rz\n\r",
                                    "a\nb\n\xF0\x9F\x98\x80\r\n"};
  for (std::string_view text : texts) {
    SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes");
    expect_same_lines(text);
  }
}

// Random texts of every shape the index stores differently: long lines (every start kept),
// short lines (one start per group), and short lines mixed with long ones (groups that keep
// every start), at sizes around the 64-byte blocks of the line feed count.
TEST(LineIndexTest, SameLinesAsLineAtOnRandomTexts) {
  std::mt19937 random(42);
  for (int round = 0; round < 60; ++round) {
    const int shape = round % 3;
    const std::size_t size = random() % (shape == 0 ? 200 : 20000);
    std::string text;
    while (text.size() < size) {
      const auto roll = random() % 1000;
      if (roll < (shape == 0 ? 30u : 400u)) {
        text += '\n';
      } else if (roll < (shape == 0 ? 40u : 450u)) {
        text += '\r';
      } else if (shape == 2 && roll < 452) {
        text.append(5000 + random() % 3000, 'x');  // a line longer than a sparse group may span
      } else {
        text += roll % 7 == 0 ? "\xC3\xA9" : "a";
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << text.size() << " bytes");
    expect_same_lines(text);
  }
}

// The index stays a fraction of the text whatever its lines look like, which keeps 256 open
// 1 MiB documents and their indexes under 1.3 times the documents' size.
TEST(LineIndexTest, MemoryStaysUnderAThirdOfTheText) {
  constexpr std::size_t SIZE = 1024 * 1024;
  std::string flood;
  while (flood.size() < SIZE) flood += "{}\n{ns}\n";
  std::string mixed;  // short lines, with a line just too long for a sparse group in every group
  while (mixed.size() < SIZE) {
    mixed.append(LineIndex::GROUP_LINES - 1, '\n');
    mixed.append(LineIndex::DENSE_GROUP_BYTES, 'x');
    mixed += '\n';
  }
  const std::string texts[] = {
      chordpro::bench::realistic_songs(SIZE),
      std::string(SIZE, '\n'),
      std::string(SIZE, 'x'),
      flood,
      mixed,
      std::string(SIZE / 16, '\n') + std::string(SIZE - SIZE / 16, 'x'),
  };
  for (const std::string& text : texts) {
    const LineIndex index(text);
    EXPECT_LE(index.memory_bytes(), text.size() * 3 / 10) << "lines: " << index.line_count();
    EXPECT_EQ(index.line(text, index.line_count() - 1),
              convert::line_at(text, index.line_count() - 1));
  }
}

}  // namespace
}  // namespace lsp
