#include "cli/src/diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <vector>

namespace cli {
namespace {

// Each line keeps its line feed, if it has one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(from, end - from));
    from = end;
  }
  return lines;
}

enum class Op { Keep, Remove, Add };
struct Step {
  Op op;
  std::string_view line;
};

void append_range(std::string& out, std::size_t start, std::size_t count) {
  // As diff(1) writes it: an empty range names the line before it, and ",1" is left out.
  out += std::to_string(count == 0 ? start : start + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
}

void append_line(std::string& out, char prefix, std::string_view line) {
  out += prefix;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// The edit script from `a` to `b`. Lines equal at both ends need no search; the library diffs
// what is between them.
std::vector<Step> edit_steps(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<Step> steps;
  steps.reserve(a.size() + b.size());
  for (std::size_t i = 0; i < prefix; ++i) steps.push_back({Op::Keep, a[i]});
  std::vector<std::string_view> middle_a(a.begin() + prefix, a.end() - suffix);
  std::vector<std::string_view> middle_b(b.begin() + prefix, b.end() - suffix);
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(middle_a, middle_b);
  diff.onHuge();
  diff.compose();
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    steps.push_back({info.type == dtl::SES_DELETE ? Op::Remove
                     : info.type == dtl::SES_ADD  ? Op::Add
                                                  : Op::Keep,
                     line});
  }
  for (std::size_t i = a.size() - suffix; i < a.size(); ++i) steps.push_back({Op::Keep, a[i]});
  return steps;
}

// One past the last step of the hunk whose first change is step `change`: DIFF_CONTEXT_LINES
// kept lines after its last change, which is the last one followed within
// 2 * DIFF_CONTEXT_LINES kept lines by another.
std::size_t hunk_end(const std::vector<Step>& steps, std::size_t change) {
  std::size_t last_change = change;
  for (std::size_t k = change; k < steps.size(); ++k) {
    if (steps[k].op != Op::Keep) {
      last_change = k;
    } else if (k - last_change > 2 * DIFF_CONTEXT_LINES) {
      break;
    }
  }
  return std::min(steps.size(), last_change + 1 + DIFF_CONTEXT_LINES);
}

// Where a hunk starts in each file (lines passed before it), and how many lines it covers.
struct HunkLines {
  std::size_t old_start = 0, new_start = 0;
  std::size_t old_count = 0, new_count = 0;
};

// Steps [start, end) as one hunk, its header first.
void append_hunk(std::string& out, const std::vector<Step>& steps, std::size_t start,
                 std::size_t end, HunkLines& lines) {
  for (std::size_t k = start; k < end; ++k) {
    lines.old_count += steps[k].op != Op::Add;
    lines.new_count += steps[k].op != Op::Remove;
  }
  out += "@@ -";
  append_range(out, lines.old_start, lines.old_count);
  out += " +";
  append_range(out, lines.new_start, lines.new_count);
  out += " @@\n";
  for (std::size_t k = start; k < end; ++k) {
    append_line(out,
                steps[k].op == Op::Keep     ? ' '
                : steps[k].op == Op::Remove ? '-'
                                            : '+',
                steps[k].line);
  }
}

}  // namespace

std::string unified_diff(std::string_view path, std::string_view before, std::string_view after) {
  if (before == after) return "";
  const std::vector<Step> steps = edit_steps(split_lines(before), split_lines(after));
  std::string out = "--- " + std::string(path) + "\n+++ " + std::string(path) + "\n";
  // A hunk runs from DIFF_CONTEXT_LINES before a change to its hunk_end.
  std::size_t i = 0;
  std::size_t old_line = 0;  // lines of `before` passed, before step i
  std::size_t new_line = 0;
  while (i < steps.size()) {
    std::size_t change = i;
    while (change < steps.size() && steps[change].op == Op::Keep) ++change;
    if (change == steps.size()) break;
    const std::size_t lead = std::min(DIFF_CONTEXT_LINES, change - i);
    HunkLines lines;
    lines.old_start = old_line + (change - i) - lead;
    lines.new_start = new_line + (change - i) - lead;
    const std::size_t end = hunk_end(steps, change);
    append_hunk(out, steps, change - lead, end, lines);
    old_line = lines.old_start + lines.old_count;
    new_line = lines.new_start + lines.new_count;
    i = end;
  }
  return out;
}

}  // namespace cli
