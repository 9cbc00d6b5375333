/*
 * Formats the numbers, plurals, escapes and summary lines the tool prints. check_summary builds
 * its line from count_of and with_separators, then adds problems_text, which appends a part led by
 * "; " for each Problems count that is not zero. Both workflow-command escapes share one routine
 * and differ only in whether ":" and "," are escaped. base64 and utf8_or_replacement turn raw
 * bytes, such as file names, into text that JSON can hold.
 */
#include "cli/src/report.h"

#include "chordpro/src/utf8.h"

namespace cli {

std::string with_separators(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining digits, itself included, number a multiple of
    // three. For "2341", i=1 leaves 3, giving "2,341". i=0 is excluded, so "341" gets no leading
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string count_of(std::uint64_t n, std::string_view singular, std::string_view plural) {
  // Only exactly 1 takes the singular, so 0 reads "0 errors".
  return with_separators(n) + " " + std::string(n == 1 ? singular : plural);
}

namespace {

std::string escape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // "%" is escaped too, so a literal "%0A" in a path cannot be read back as a line end.
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      // In a property, ":" and "," would split the value, so only there are they escaped.
      case ':': out += property ? "%3A" : ":"; break;
      case ',': out += property ? "%2C" : ","; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string github_escape_data(std::string_view text) { return escape(text, false); }
std::string github_escape_property(std::string_view text) { return escape(text, true); }

std::string base64(std::string_view bytes) {
  static constexpr std::string_view DIGITS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Each byte is widened through unsigned char so that one from 0x80 up does not sign-extend
    // into the group's high bits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += DIGITS[(group >> 18) & 63];
    out += DIGITS[(group >> 12) & 63];
    // A short last group pads with "=": 8 bytes make groups of 3, 3 and 2, so the output ends in
    // one "=", and 1 leftover byte would give "==".
    out += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
    out += left > 2 ? DIGITS[group & 63] : '=';
  }
  return out;
}

std::string utf8_or_replacement(std::string_view bytes) {
  namespace utf8 = chordpro::utf8;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8::sequence_length(bytes, i);
    if (length > 0) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += utf8::REPLACEMENT;
      // The whole invalid run is skipped, so it yields a single replacement character.
      i += utf8::invalid_run_length(bytes, i);
    }
  }
  return out;
}

std::string problems_text(const Problems& problems, std::string_view files_done) {
  std::string text;
  const auto part = [&](std::uint64_t n, std::string_view singular, std::string_view plural,
                        std::string_view what) {
    // A zero count adds nothing, so a run without problems yields "".
    if (n > 0) text += "; " + count_of(n, singular, plural) + std::string(what);
  };
  part(problems.files, "file", "files", " " + std::string(files_done));
  part(problems.folders, "folder", "folders", " could not be read");
  part(problems.folders_without_songs, "folder", "folders", " without song files");
  part(problems.missing_paths, "path", "paths", " not found");
  return text;
}

std::string check_summary(const CheckCounts& counts, bool with_warnings) {
  std::string line = "checked " + count_of(counts.files, "file", "files") + ": " +
                     with_separators(counts.files_with_errors) + " with errors, " +
                     count_of(counts.errors, "error", "errors");
  if (with_warnings) line += ", " + count_of(counts.warnings, "warning", "warnings");
  if (counts.latin1 > 0) line += "; " + with_separators(counts.latin1) + " read as Latin-1";
  // Unread files are described here as "could not be read".
  return line + problems_text(counts.problems, "could not be read");
}

}  // namespace cli
