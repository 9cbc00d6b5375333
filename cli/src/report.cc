#include "cli/src/report.h"

namespace cli {

std::string with_separators(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string count_of(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return with_separators(n) + " " + std::string(n == 1 ? singular : plural);
}

namespace {

std::string escape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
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

std::string check_summary(std::uint64_t files, std::uint64_t files_with_errors,
                          std::uint64_t errors, std::uint64_t unreadable) {
  std::string line = "checked " + count_of(files, "file", "files") + ": " +
                     with_separators(files_with_errors) + " with errors, " +
                     count_of(errors, "error", "errors");
  if (unreadable > 0) line += "; " + count_of(unreadable, "file", "files") + " could not be read";
  return line;
}

}  // namespace cli
