/*
 * Sets up the process-wide spdlog logger that the connection writes to, and parses the filter text
 * that sets its level. The logger is created on first use with level off and no sink. install
 * parses the filter, builds a colour or plain stderr sink with the layout from make_formatter, and
 * passes it to install_with_sink. That function attaches the sink under a mutex and sets the level
 * that level_for gives the connection target. Only the first install in a process succeeds;
 * connection() can be called both before and after it.
 */
#include "lsp/src/log.h"

#include <array>
#include <atomic>
#include <mutex>

#include <spdlog/details/fmt_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/null_sink.h>

#include "chordpro/src/text.h"

namespace lsp::log {
namespace {

// These are the levels a filter may name. "error" maps to spdlog's err, and no name here selects
// critical.
constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 6> LEVEL_NAMES = {{
    {"trace", spdlog::level::trace},
    {"debug", spdlog::level::debug},
    {"info", spdlog::level::info},
    {"warn", spdlog::level::warn},
    {"error", spdlog::level::err},
    {"off", spdlog::level::off},
}};

// Matching is case-insensitive after ASCII lowercasing, so "DEBUG" and "Debug" both give debug.
// Any other word, such as "warning", gives nullopt, which makes the whole filter malformed.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  const std::string lower = chordpro::text::ascii_lowercase(text);
  for (const auto& [name, level] : LEVEL_NAMES) {
    if (lower == name) return level;
  }
  return std::nullopt;
}

// Targets are module paths: letters, digits, "_" and "::" separators.
bool valid_target(std::string_view target) {
  // An empty target, as in "=debug", is rejected, and that makes the whole filter malformed.
  if (target.empty()) return false;
  for (char c : target) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The level as five upper-case characters, right-aligned: " INFO", "ERROR".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  // spdlog numbers its levels from trace 0 to off 6, so this table is indexed directly. critical
  // (5) also prints as ERROR, and an index past the table prints as OFF.
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    static constexpr std::array<std::string_view, 7> NAMES = {"TRACE", "DEBUG", " INFO", " WARN",
                                                              "ERROR", "ERROR", "  OFF"};
    const auto index = static_cast<std::size_t>(msg.level);
    const std::string_view name = index < NAMES.size() ? NAMES[index] : "  OFF";
    dest.append(name.data(), name.data() + name.size());
  }
  // The formatter interface requires clone. The flag has no state, so a fresh instance is enough.
  [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

// Guards installed, which turns true on the first successful install and never goes back. A second
// install therefore returns false, whatever its sink.
std::mutex install_mutex;
bool installed = false;

// The logger exists from the start so that the connection can always write to it; until a log is
// installed it has no sink and lets nothing through.
std::shared_ptr<spdlog::logger>& connection_logger() {
  // Built once on the first call, with thread-safe initialisation as a function-local static.
  // Level off makes every event a no-op until install_with_sink adds the sink and raises the
  // level.
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto created = std::make_shared<spdlog::logger>(std::string(CONNECTION_TARGET));
    created->set_level(spdlog::level::off);
    return created;
  }();
  return logger;
}

}  // namespace

// Splits on commas, trims each part and skips empty parts; one bad part rejects the whole filter.
// Example: " debug , strumwright_lsp::connection = TRACE ,," gives a bare debug directive and a
// connection directive at trace, while "debug,x=loud" gives nullopt.
std::optional<std::vector<Directive>> parse_filter(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = chordpro::text::trim_ascii(text.substr(0, comma));
    if (!part.empty()) {
      const std::size_t equals = part.find('=');
      Directive directive;
      if (equals == std::string_view::npos) {
        const auto level = parse_level(part);
        if (!level) return std::nullopt;
        directive.level = *level;
      } else {
        const std::string_view target = chordpro::text::trim_ascii(part.substr(0, equals));
        const auto level = parse_level(chordpro::text::trim_ascii(part.substr(equals + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        directive.target = std::string(target);
        directive.level = *level;
      }
      directives.push_back(std::move(directive));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return directives;
}

// A target directive matches by plain string prefix. Among matches the longest wins, and on equal
// length the later one wins because of >=. The last bare directive is the fallback, then info.
// Example: under "info,strumwright_lsp=debug,strumwright_lsp::connection=trace" the connection
// target gets trace; under "warn,other=trace" it gets warn.
spdlog::level::level_enum level_for(const std::vector<Directive>& filter, std::string_view target) {
  std::optional<spdlog::level::level_enum> bare;
  std::size_t best_length = 0;
  std::optional<spdlog::level::level_enum> best;
  for (const Directive& directive : filter) {
    if (directive.target.empty()) {
      bare = directive.level;
    } else if (target.substr(0, directive.target.size()) == directive.target &&
               directive.target.size() >= best_length) {
      best_length = directive.target.size();
      best = directive.level;
    }
  }
  if (best) return *best;
  if (bare) return *bare;
  return spdlog::level::info;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool color) {
  // "%*" is the right-aligned level; "%^" and "%$" delimit what the colour sink paints.
  std::string pattern = color ? "\x1b[2m%Y-%m-%dT%H:%M:%S.%fZ\x1b[0m %^%*%$ \x1b[2m%n:\x1b[0m %v"
                              : "%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v";
  auto formatter =
      std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  formatter->add_flag<LevelFlag>('*').set_pattern(std::move(pattern));
  return formatter;
}

bool install(const std::optional<std::string>& filter, bool color) {
  std::vector<Directive> directives;
  if (filter) {
    // An unparsable filter leaves the directive list empty, so level_for falls back to info
    // instead of failing the install.
    if (auto parsed = parse_filter(*filter)) directives = std::move(*parsed);
  }
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
      color ? spdlog::color_mode::always : spdlog::color_mode::never);
  sink->set_formatter(make_formatter(color));
  return install_with_sink(sink, level_for(directives, CONNECTION_TARGET));
}

bool install_with_sink(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  const std::lock_guard lock(install_mutex);
  if (installed) return false;
  installed = true;
  auto& logger = connection_logger();
  logger->sinks().push_back(std::move(sink));
  logger->set_level(level);
  // Every event is one line and goes out at once: the editor may kill the process at any time.
  logger->flush_on(spdlog::level::trace);
  return true;
}

spdlog::logger& connection() { return *connection_logger(); }

}  // namespace lsp::log
