/*
 * The constructor counts line feeds block by block with line_feed_mask, then fills either the
 * start of every line or, for short average lines, one start per group of GROUP_LINES lines,
 * copying all starts of groups that cover many bytes into lines_. line() gets the start through
 * start_of and the end from the next start or memchr, dropping a carriage return before the line
 * feed. Texts too large for 32-bit offsets set scan_ and defer to convert::line_at.
 */
#include "lsp/src/line_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "lsp/src/convert.h"

namespace lsp {

namespace {

constexpr std::size_t BLOCK_BYTES = convert::LINE_FEED_BLOCK_BYTES;
using convert::line_feed_mask;

// Calls `emit(offset)` with the offset just after every line feed of `text`, in order.
template <typename Emit>
void for_each_line_feed(std::string_view text, Emit&& emit) {
  // The largest multiple of the block size; with blocks of B bytes, a text of 2B+3 bytes is read
  // as two masked blocks and a 3-byte tail checked byte by byte.
  const std::size_t whole = text.size() - text.size() % BLOCK_BYTES;
  for (std::size_t block = 0; block < whole; block += BLOCK_BYTES) {
    // Clearing the lowest set bit each turn visits the block's line feeds in increasing order;
    // countr_zero gives each one's place in the block.
    for (std::uint64_t mask = line_feed_mask(text.data() + block); mask != 0; mask &= mask - 1) {
      emit(block + static_cast<std::size_t>(std::countr_zero(mask)) + 1);
    }
  }
  for (std::size_t i = whole; i < text.size(); ++i) {
    if (text[i] == '\n') emit(i + 1);
  }
}

std::size_t count_line_feeds(std::string_view text) {
  const std::size_t whole = text.size() - text.size() % BLOCK_BYTES;
  std::size_t count = 0;
  for (std::size_t block = 0; block < whole; block += BLOCK_BYTES) {
    // Each set bit of a block's mask is one line feed.
    count += static_cast<std::size_t>(std::popcount(line_feed_mask(text.data() + block)));
  }
  return count + static_cast<std::size_t>(std::count(
                     text.begin() + static_cast<std::ptrdiff_t>(whole), text.end(), '\n'));
}

}  // namespace

LineIndex::LineIndex(std::string_view text) {
  // A size of 4294967295 or more gets no index, since offsets up to the text's size must fit in 32
  // bits.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    scan_ = true;
    return;
  }
  line_count_ = count_line_feeds(text) + 1;
  // Short lines on average: keep one start per group so that the index stays a fraction of the
  // text. A few dozen lines cost nothing either way.
  grouped_ = line_count_ > 2 * GROUP_LINES && line_count_ > text.size() / 16;
  if (!grouped_) {
    starts_.reserve(line_count_);
    starts_.push_back(0);
    for_each_line_feed(
        text, [&](std::size_t start) { starts_.push_back(static_cast<std::uint32_t>(start)); });
    return;
  }

  // Rounds up: 65 lines make 3 groups.
  const std::size_t groups = (line_count_ + GROUP_LINES - 1) / GROUP_LINES;
  starts_.reserve(groups);
  dense_.reserve(groups);
  std::array<std::uint32_t, GROUP_LINES> group{};
  std::size_t in_group = 0;
  // A group that covers many bytes keeps all its starts, so that no lookup walks far.
  const auto close_group = [&](std::size_t end) {
    starts_.push_back(group[0]);
    // `end` is the next group's first start, or the text's size for the last group, so the
    // difference is the bytes the group covers.
    if (end - group[0] > DENSE_GROUP_BYTES) {
      dense_.push_back(static_cast<std::uint32_t>(lines_.size()));
      lines_.insert(lines_.end(), group.begin(),
                    group.begin() + static_cast<std::ptrdiff_t>(in_group));
    } else {
      dense_.push_back(SPARSE);
    }
    in_group = 0;
  };
  const auto add = [&](std::size_t start) {
    // A full group is closed before the new start is stored, with that start as its end.
    if (in_group == GROUP_LINES) close_group(start);
    group[in_group++] = static_cast<std::uint32_t>(start);
  };
  add(0);
  for_each_line_feed(text, add);
  close_group(text.size());
  lines_.shrink_to_fit();
}

std::size_t LineIndex::start_of(std::string_view text, std::size_t line_number) const {
  // line() has already checked that line_number is below line_count_.
  if (!grouped_) return starts_[line_number];
  const std::size_t group = line_number / GROUP_LINES;
  const std::size_t rest = line_number % GROUP_LINES;
  if (dense_[group] != SPARSE) return lines_[dense_[group] + rest];
  // A sparse group covers at most DENSE_GROUP_BYTES bytes.
  std::size_t at = starts_[group];
  // Each line of the group exists, so every memchr finds a line feed; at most GROUP_LINES - 1 are
  // passed.
  for (std::size_t k = 0; k < rest; ++k) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    at = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  }
  return at;
}

std::string_view LineIndex::line(std::string_view text, std::size_t line_number) const {
  if (scan_) return convert::line_at(text, line_number);
  if (line_number >= line_count_) return {};
  const std::size_t start = start_of(text, line_number);
  if (line_number + 1 == line_count_) return text.substr(start);  // no line feed: nothing dropped
  std::size_t end = 0;
  if (!grouped_) {
    // The next line starts just after this line's line feed.
    end = starts_[line_number + 1] - 1;
  } else {
    const void* lf = std::memchr(text.data() + start, '\n', text.size() - start);
    end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
  }
  // The end > start check keeps an empty line from looking at the previous line's last byte.
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

std::size_t LineIndex::memory_bytes() const {
  // Counts capacities, so reserved but unused space is included.
  return (starts_.capacity() + dense_.capacity() + lines_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace lsp
