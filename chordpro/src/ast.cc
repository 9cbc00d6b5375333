/*
 * Turns directive names into DirectiveKind values and back, using tables built at compile time. A
 * name is lowercased and looked up in a hash table built over every canonical name and alias. If
 * it is not a fixed name, the prefix rules turn it into a config override, the start or end of a
 * custom environment, or an unknown directive. A DirectiveKind is a tag plus an optional heap
 * payload: text for kinds that carry a name or key, and attributes for images. Helpers sort kinds
 * into section starts and ends, pull name=value attributes out of text, and list the accepted
 * spellings.
 */
#include "chordpro/src/ast.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "chordpro/src/text.h"

namespace chordpro {

namespace {

using Tag = DirectiveKind::Tag;

// One spelling and the tag it resolves to. Every table in this file is built from these rows, and
// all names are lowercase.
struct NameRow {
  std::string_view name;
  Tag tag;
};

// Canonical names of the fixed kinds, in declaration order.
constexpr std::array<NameRow, 83> CANONICAL_NAMES = {{
    {"title", Tag::Title},
    {"subtitle", Tag::Subtitle},
    {"artist", Tag::Artist},
    {"composer", Tag::Composer},
    {"lyricist", Tag::Lyricist},
    {"album", Tag::Album},
    {"year", Tag::Year},
    {"key", Tag::Key},
    {"tempo", Tag::Tempo},
    {"time", Tag::Time},
    {"capo", Tag::Capo},
    {"sorttitle", Tag::SortTitle},
    {"sortartist", Tag::SortArtist},
    {"arranger", Tag::Arranger},
    {"copyright", Tag::Copyright},
    {"duration", Tag::Duration},
    {"tag", Tag::Tag},
    {"transpose", Tag::Transpose},
    {"comment", Tag::Comment},
    {"comment_italic", Tag::CommentItalic},
    {"comment_box", Tag::CommentBox},
    {"highlight", Tag::Highlight},
    {"start_of_chorus", Tag::StartOfChorus},
    {"end_of_chorus", Tag::EndOfChorus},
    {"start_of_verse", Tag::StartOfVerse},
    {"end_of_verse", Tag::EndOfVerse},
    {"start_of_bridge", Tag::StartOfBridge},
    {"end_of_bridge", Tag::EndOfBridge},
    {"start_of_tab", Tag::StartOfTab},
    {"end_of_tab", Tag::EndOfTab},
    {"start_of_grid", Tag::StartOfGrid},
    {"end_of_grid", Tag::EndOfGrid},
    {"textfont", Tag::TextFont},
    {"textsize", Tag::TextSize},
    {"textcolour", Tag::TextColour},
    {"chordfont", Tag::ChordFont},
    {"chordsize", Tag::ChordSize},
    {"chordcolour", Tag::ChordColour},
    {"tabfont", Tag::TabFont},
    {"tabsize", Tag::TabSize},
    {"tabcolour", Tag::TabColour},
    {"chorus", Tag::Chorus},
    {"new_page", Tag::NewPage},
    {"new_physical_page", Tag::NewPhysicalPage},
    {"column_break", Tag::ColumnBreak},
    {"columns", Tag::Columns},
    {"pagetype", Tag::PageType},
    {"titlefont", Tag::TitleFont},
    {"titlesize", Tag::TitleSize},
    {"titlecolour", Tag::TitleColour},
    {"chorusfont", Tag::ChorusFont},
    {"chorussize", Tag::ChorusSize},
    {"choruscolour", Tag::ChorusColour},
    {"footerfont", Tag::FooterFont},
    {"footersize", Tag::FooterSize},
    {"footercolour", Tag::FooterColour},
    {"headerfont", Tag::HeaderFont},
    {"headersize", Tag::HeaderSize},
    {"headercolour", Tag::HeaderColour},
    {"labelfont", Tag::LabelFont},
    {"labelsize", Tag::LabelSize},
    {"labelcolour", Tag::LabelColour},
    {"gridfont", Tag::GridFont},
    {"gridsize", Tag::GridSize},
    {"gridcolour", Tag::GridColour},
    {"tocfont", Tag::TocFont},
    {"tocsize", Tag::TocSize},
    {"toccolour", Tag::TocColour},
    {"new_song", Tag::NewSong},
    {"define", Tag::Define},
    {"chord", Tag::Chord},
    {"start_of_abc", Tag::StartOfAbc},
    {"end_of_abc", Tag::EndOfAbc},
    {"start_of_ly", Tag::StartOfLy},
    {"end_of_ly", Tag::EndOfLy},
    {"start_of_svg", Tag::StartOfSvg},
    {"end_of_svg", Tag::EndOfSvg},
    {"start_of_textblock", Tag::StartOfTextblock},
    {"end_of_textblock", Tag::EndOfTextblock},
    {"start_of_musicxml", Tag::StartOfMusicxml},
    {"end_of_musicxml", Tag::EndOfMusicxml},
    {"diagrams", Tag::Diagrams},
    {"no_diagrams", Tag::NoDiagrams},
}};
// These asserts tie the tables to the enum: exactly six kinds have no canonical row, and Unknown
// is the last tag.
static_assert(CANONICAL_NAMES.size() + 6 == DirectiveKind::VARIANT_COUNT);
static_assert(static_cast<std::size_t>(Tag::Unknown) + 1 == DirectiveKind::VARIANT_COUNT);

// Rows before "diagrams" stand at the index of their tag, so fixed_name can index the table.
constexpr bool rows_follow_tags() {
  // Stops before the last two rows, because the tags of Diagrams and NoDiagrams do not equal their
  // row positions; they are checked by position instead.
  for (std::size_t i = 0; i + 2 < CANONICAL_NAMES.size(); ++i) {
    if (static_cast<std::size_t>(CANONICAL_NAMES[i].tag) != i) return false;
  }
  return CANONICAL_NAMES[81].tag == Tag::Diagrams && CANONICAL_NAMES[82].tag == Tag::NoDiagrams;
}
static_assert(rows_follow_tags());

// The only other names accepted for fixed kinds.
constexpr std::array<NameRow, 37> ALIASES = {{
    {"t", Tag::Title},
    {"st", Tag::Subtitle},
    {"c", Tag::Comment},
    {"ci", Tag::CommentItalic},
    {"cb", Tag::CommentBox},
    {"soc", Tag::StartOfChorus},
    {"eoc", Tag::EndOfChorus},
    {"sov", Tag::StartOfVerse},
    {"eov", Tag::EndOfVerse},
    {"sob", Tag::StartOfBridge},
    {"eob", Tag::EndOfBridge},
    {"sot", Tag::StartOfTab},
    {"eot", Tag::EndOfTab},
    {"sog", Tag::StartOfGrid},
    {"eog", Tag::EndOfGrid},
    {"tf", Tag::TextFont},
    {"ts", Tag::TextSize},
    {"textcolor", Tag::TextColour},
    {"tc", Tag::TextColour},
    {"cf", Tag::ChordFont},
    {"cs", Tag::ChordSize},
    {"chordcolor", Tag::ChordColour},
    {"cc", Tag::ChordColour},
    {"tabcolor", Tag::TabColour},
    {"np", Tag::NewPage},
    {"npp", Tag::NewPhysicalPage},
    {"colb", Tag::ColumnBreak},
    {"col", Tag::Columns},
    {"titlecolor", Tag::TitleColour},
    {"choruscolor", Tag::ChorusColour},
    {"footercolor", Tag::FooterColour},
    {"headercolor", Tag::HeaderColour},
    {"labelcolor", Tag::LabelColour},
    {"gridcolor", Tag::GridColour},
    {"toccolor", Tag::TocColour},
    {"ns", Tag::NewSong},
    {"nodiagrams", Tag::NoDiagrams},
}};

// A short initializer list would leave rows with empty names behind; there are none.
constexpr bool no_empty_names() {
  for (const NameRow& row : CANONICAL_NAMES) {
    if (row.name.empty()) return false;
  }
  for (const NameRow& row : ALIASES) {
    if (row.name.empty()) return false;
  }
  return true;
}
static_assert(no_empty_names());

// The text stored for these kinds leaves the prefix out, so full_canonical_name has to put it
// back.
constexpr std::string_view CONFIG_PREFIX = "+config.";
constexpr std::string_view START_PREFIX = "start_of_";
constexpr std::string_view END_PREFIX = "end_of_";

// Every name of a fixed kind ("meta" and "image" included), sorted for binary search.
constexpr std::size_t LOOKUP_SIZE = CANONICAL_NAMES.size() + ALIASES.size() + 2;
// 83 canonical rows, 37 aliases, "meta" and "image" make 122 rows. Sorting puts duplicates next to
// each other, which names_are_unique relies on.
constexpr std::array<NameRow, LOOKUP_SIZE> make_lookup() {
  std::array<NameRow, LOOKUP_SIZE> rows{};
  std::size_t i = 0;
  for (const NameRow& row : CANONICAL_NAMES) rows[i++] = row;
  for (const NameRow& row : ALIASES) rows[i++] = row;
  rows[i++] = {"meta", Tag::Meta};
  rows[i++] = {"image", Tag::Image};
  std::sort(rows.begin(), rows.end(),
            [](const NameRow& a, const NameRow& b) { return a.name < b.name; });
  return rows;
}
constexpr std::array<NameRow, LOOKUP_SIZE> LOOKUP = make_lookup();

// Sizes the stack buffer in from_name. A longer name cannot be a fixed name, so it skips the hash
// lookup entirely.
constexpr std::size_t longest_name() {
  std::size_t longest = 0;
  for (const NameRow& row : LOOKUP) longest = std::max(longest, row.name.size());
  return longest;
}
constexpr std::size_t LONGEST_NAME = longest_name();

// Only neighbours need comparing because LOOKUP is sorted. This guarantees that each spelling maps
// to exactly one tag.
constexpr bool names_are_unique() {
  for (std::size_t i = 1; i < LOOKUP.size(); ++i) {
    if (LOOKUP[i - 1].name == LOOKUP[i].name) return false;
  }
  return true;
}
static_assert(names_are_unique());

// The same names in an open-addressing hash table: a directive name costs one hash and, nearly
// always, one comparison, where a binary search over the sorted rows cost seven.
constexpr std::size_t NAME_TABLE_SIZE = 1024;  // a power of two, under a quarter full
// 122 × 4 = 488 ≤ 1024. The table therefore always keeps empty slots, which is what ends every
// probe loop below.
static_assert(LOOKUP_SIZE * 4 <= NAME_TABLE_SIZE);

// The 64-bit FNV-1a hash with its high half folded into the low half, then masked to 10 bits. The
// mask only works because the table size is a power of two.
constexpr std::size_t name_hash(std::string_view name) {
  const std::uint64_t h = text::fnv1a(name);
  return static_cast<std::size_t>(h ^ (h >> 32)) & (NAME_TABLE_SIZE - 1);
}

// Slots hold an index into LOOKUP plus one; 0 is an empty slot.
constexpr std::array<std::uint16_t, NAME_TABLE_SIZE> make_name_table() {
  // Linear probing with wraparound over zeroed slots. Storing index + 1 lets 0 mean empty, and 123
  // fits easily in 16 bits.
  std::array<std::uint16_t, NAME_TABLE_SIZE> slots{};
  for (std::size_t i = 0; i < LOOKUP.size(); ++i) {
    std::size_t at = name_hash(LOOKUP[i].name);
    while (slots[at] != 0) at = (at + 1) & (NAME_TABLE_SIZE - 1);
    slots[at] = static_cast<std::uint16_t>(i + 1);
  }
  return slots;
}
constexpr std::array<std::uint16_t, NAME_TABLE_SIZE> NAME_TABLE = make_name_table();

// Probes from the hash slot until the name matches or an empty slot is reached. The caller must
// pass a lowercase name, since every stored spelling is lowercase.
std::optional<Tag> fixed_tag(std::string_view lowered) {
  for (std::size_t at = name_hash(lowered);; at = (at + 1) & (NAME_TABLE_SIZE - 1)) {
    const std::uint16_t slot = NAME_TABLE[at];
    if (slot == 0) return std::nullopt;
    if (LOOKUP[slot - 1].name == lowered) return LOOKUP[slot - 1].tag;
  }
}

// Every name is found again in its own row.
constexpr bool name_table_finds_every_name() {
  // Runs the same probing as fixed_tag at compile time, so a collision chain that hid a name would
  // fail the build.
  for (const NameRow& row : LOOKUP) {
    std::size_t at = name_hash(row.name);
    while (NAME_TABLE[at] != 0 && LOOKUP[NAME_TABLE[at] - 1].name != row.name) {
      at = (at + 1) & (NAME_TABLE_SIZE - 1);
    }
    if (NAME_TABLE[at] == 0 || LOOKUP[NAME_TABLE[at] - 1].tag != row.tag) return false;
  }
  return true;
}
static_assert(name_table_finds_every_name());

// Tags 0 to 80 index CANONICAL_NAMES directly. Meta, Diagrams, NoDiagrams and Image go through the
// switch. The name-carrying tags fall to the default and get an empty view, because canonical_name
// reads them from text() instead.
std::string_view fixed_name(Tag tag) {
  const auto index = static_cast<std::size_t>(tag);
  if (index < CANONICAL_NAMES.size() - 2) return CANONICAL_NAMES[index].name;
  switch (tag) {
    case Tag::Meta: return "meta";
    case Tag::Diagrams: return "diagrams";
    case Tag::NoDiagrams: return "no_diagrams";
    case Tag::Image: return "image";
    default: return {};
  }
}

// These four kinds keep their distinguishing name in the payload text, not in any table.
bool carries_name(Tag tag) {
  return tag == Tag::StartOfCustom || tag == Tag::EndOfCustom || tag == Tag::ConfigOverride ||
         tag == Tag::Unknown;
}

}  // namespace

// Kinds with no text and no image keep payload_ null, so they allocate nothing.
struct DirectiveKind::Payload {
  std::string text;
  std::unique_ptr<ImageAttributes> image;
};

// Only Image gets a payload at construction. image(ImageAttributes) depends on this when it writes
// through payload_->image without checking it.
DirectiveKind::DirectiveKind(Tag tag) : tag_(tag) {
  if (tag == Tag::Image) {
    payload_ = std::make_unique<Payload>();
    payload_->image = std::make_unique<ImageAttributes>();
  }
}

// A deep copy: the text is copied, and the image attributes are cloned only when the source has
// them.
DirectiveKind::DirectiveKind(const DirectiveKind& other) : tag_(other.tag_) {
  if (!other.payload_) return;
  payload_ = std::make_unique<Payload>();
  payload_->text = other.payload_->text;
  if (other.payload_->image) {
    payload_->image = std::make_unique<ImageAttributes>(*other.payload_->image);
  }
}

// Builds the copy first and then move-assigns it. If the copy throws, *this is left unchanged.
DirectiveKind& DirectiveKind::operator=(const DirectiveKind& other) {
  if (this != &other) *this = DirectiveKind(other);
  return *this;
}

DirectiveKind::DirectiveKind() noexcept = default;
DirectiveKind::DirectiveKind(DirectiveKind&&) noexcept = default;
DirectiveKind& DirectiveKind::operator=(DirectiveKind&&) noexcept = default;
DirectiveKind::~DirectiveKind() = default;

// The static empty string lets text() return a reference even when there is no payload.
const std::string& DirectiveKind::text() const {
  static const std::string empty;
  return payload_ ? payload_->text : empty;
}

const ImageAttributes* DirectiveKind::image() const {
  return payload_ ? payload_->image.get() : nullptr;
}

// Empty text allocates nothing for tags other than Image. So with_text(Tag::Unknown, "") compares
// equal to DirectiveKind(Tag::Unknown), since text() is empty for both.
DirectiveKind DirectiveKind::with_text(Tag tag, std::string text) {
  DirectiveKind kind(tag);
  if (!text.empty()) {
    if (!kind.payload_) kind.payload_ = std::make_unique<Payload>();
    kind.payload_->text = std::move(text);
  }
  return kind;
}

DirectiveKind DirectiveKind::start_of_custom(std::string environment) {
  return with_text(Tag::StartOfCustom, std::move(environment));
}

DirectiveKind DirectiveKind::end_of_custom(std::string environment) {
  return with_text(Tag::EndOfCustom, std::move(environment));
}

DirectiveKind DirectiveKind::meta(std::string key) { return with_text(Tag::Meta, std::move(key)); }

DirectiveKind DirectiveKind::image(ImageAttributes attributes) {
  DirectiveKind kind(Tag::Image);
  *kind.payload_->image = std::move(attributes);
  return kind;
}

DirectiveKind DirectiveKind::config_override(std::string key_path) {
  return with_text(Tag::ConfigOverride, std::move(key_path));
}

DirectiveKind DirectiveKind::unknown(std::string name) {
  return with_text(Tag::Unknown, std::move(name));
}

// Fixed names win over the prefix rules, so "start_of_chorus" stays StartOfChorus. "Start_Of_Solo"
// becomes start_of_custom("solo"). A bare prefix such as "start_of_" fails the length check and
// ends up unknown("start_of_"). Only ASCII letters are lowercased.
DirectiveKind DirectiveKind::from_name(std::string_view name) {
  // Fixed names are short: look them up from a buffer on the stack, without allocating.
  if (name.size() <= LONGEST_NAME) {
    // Zero-filled, but only the first name.size() bytes are viewed, so nothing past the name takes
    // part in the lookup.
    std::array<char, LONGEST_NAME> buffer{};
    for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = text::ascii_lower(name[i]);
    if (std::optional<Tag> tag = fixed_tag(std::string_view(buffer.data(), name.size()))) {
      return DirectiveKind(*tag);
    }
  }
  std::string lowered = text::ascii_lowercase(name);
  const std::string_view view = lowered;
  if (view.size() > CONFIG_PREFIX.size() && view.starts_with(CONFIG_PREFIX)) {
    return config_override(std::string(view.substr(CONFIG_PREFIX.size())));
  }
  if (view.size() > START_PREFIX.size() && view.starts_with(START_PREFIX)) {
    return start_of_custom(std::string(view.substr(START_PREFIX.size())));
  }
  if (view.size() > END_PREFIX.size() && view.starts_with(END_PREFIX)) {
    return end_of_custom(std::string(view.substr(END_PREFIX.size())));
  }
  return unknown(std::move(lowered));
}

// Splits at the last hyphen. For "start_of_chorus-guitar", from_name gives
// StartOfCustom("chorus-guitar"); the hyphen is at 15, the base "start_of_chorus" is
// StartOfChorus, and the selector is "guitar". "start_of_solo-guitar" gives the base
// start_of_custom("solo"). Fixed kinds and config overrides are never split.
std::pair<DirectiveKind, std::optional<std::string>> DirectiveKind::resolve_with_selector(
    std::string_view name) {
  DirectiveKind kind = from_name(name);
  const Tag tag = kind.tag();
  if (tag != Tag::StartOfCustom && tag != Tag::EndOfCustom && tag != Tag::Unknown) {
    return {std::move(kind), std::nullopt};
  }
  const std::size_t hyphen = name.rfind('-');
  if (hyphen == std::string_view::npos || hyphen == 0 || hyphen + 1 == name.size()) {
    return {std::move(kind), std::nullopt};
  }
  DirectiveKind base = from_name(name.substr(0, hyphen));
  // If the part before the hyphen is itself unknown, the hyphen was part of the name, and the
  // whole name is kept with no selector.
  if (base.tag() == Tag::Unknown) return {std::move(kind), std::nullopt};
  return {std::move(base), text::ascii_lowercase(name.substr(hyphen + 1))};
}

// For name-carrying kinds this is the stored text without its prefix: StartOfCustom("solo") gives
// "solo". The view points into the payload, so it lives only as long as this kind. Meta returns
// "meta", not its key.
std::string_view DirectiveKind::canonical_name() const {
  if (carries_name(tag_)) return text();
  return fixed_name(tag_);
}

std::string DirectiveKind::full_canonical_name() const {
  switch (tag_) {
    case Tag::StartOfCustom: return std::string(START_PREFIX) + text();
    case Tag::EndOfCustom: return std::string(END_PREFIX) + text();
    case Tag::ConfigOverride: return std::string(CONFIG_PREFIX) + text();
    default: return std::string(canonical_name());
  }
}

// Compares the tag, then the text, then the image attributes. Two missing images are equal; one
// missing image makes the kinds unequal.
bool DirectiveKind::operator==(const DirectiveKind& other) const {
  if (tag_ != other.tag_ || text() != other.text()) return false;
  const ImageAttributes* mine = image();
  const ImageAttributes* theirs = other.image();
  if (!mine || !theirs) return !mine && !theirs;
  return *mine == *theirs;
}

// Custom environments count as sections just as the fixed kinds do.
bool is_section_start(const DirectiveKind& kind) {
  switch (kind.tag()) {
    case Tag::StartOfChorus:
    case Tag::StartOfVerse:
    case Tag::StartOfBridge:
    case Tag::StartOfTab:
    case Tag::StartOfGrid:
    case Tag::StartOfAbc:
    case Tag::StartOfLy:
    case Tag::StartOfSvg:
    case Tag::StartOfTextblock:
    case Tag::StartOfMusicxml:
    case Tag::StartOfCustom: return true;
    default: return false;
  }
}

bool is_section_end(const DirectiveKind& kind) {
  switch (kind.tag()) {
    case Tag::EndOfChorus:
    case Tag::EndOfVerse:
    case Tag::EndOfBridge:
    case Tag::EndOfTab:
    case Tag::EndOfGrid:
    case Tag::EndOfAbc:
    case Tag::EndOfLy:
    case Tag::EndOfSvg:
    case Tag::EndOfTextblock:
    case Tag::EndOfMusicxml:
    case Tag::EndOfCustom: return true;
    default: return false;
  }
}

std::optional<std::string> extract_attribute(std::string& text, std::string_view name) {
  const std::string pattern = std::string(name) + "=";
  const std::string_view view = text;
  std::size_t found = view.find(pattern);
  // A match counts only at the start of the text or after ASCII whitespace, so "width=" inside
  // "maxwidth=" is skipped.
  while (found != std::string_view::npos && found != 0 && !text::is_ascii_space(view[found - 1])) {
    found = view.find(pattern, found + pattern.size());
  }
  if (found == std::string_view::npos) return std::nullopt;

  const std::size_t value_start = found + pattern.size();
  std::string_view value;
  std::size_t removed_end = value_start;
  // A quoted value runs to the next quote. If the quote is never closed, it runs to the end of the
  // text.
  if (value_start < view.size() && view[value_start] == '"') {
    const std::size_t close = view.find('"', value_start + 1);
    if (close == std::string_view::npos) {
      value = view.substr(value_start + 1);
      removed_end = view.size();
    } else {
      value = view.substr(value_start + 1, close - value_start - 1);
      removed_end = close + 1;
    }
  } else {
    // Leading whitespace after '=' is skipped, so "width= 200" still yields "200".
    const std::string_view rest = view.substr(value_start);
    const std::string_view word_on = text::trim_start(rest);
    const std::size_t word_start = value_start + (rest.size() - word_on.size());
    const std::size_t word_end =
        word_start + std::min(word_on.size(), text::find_white_space(word_on).pos);
    const std::string_view word = view.substr(word_start, word_end - word_start);
    // An empty word, or one holding '=' (the next attribute), is no value; it stays in the text
    // and the result is empty.
    if (!word.empty() && word.find('=') == std::string_view::npos) {
      value = word;
      removed_end = word_end;
    }
  }

  std::string result(value);
  // The whitespace around the removed part is trimmed, and the two sides are joined with a single
  // space.
  const std::string_view before = text::trim_end(view.substr(0, found));
  const std::string_view after = text::trim_start(view.substr(removed_end));
  std::string rebuilt;
  rebuilt.reserve(before.size() + after.size() + 1);
  rebuilt += before;
  if (!before.empty() && !after.empty()) rebuilt += ' ';
  rebuilt += after;
  text = std::move(rebuilt);
  return result;
}

}  // namespace chordpro

namespace chordpro {
namespace {

// 83 canonical rows plus "meta" and "image" make 85 names, in table order and not sorted.
constexpr std::array<std::string_view, CANONICAL_NAMES.size() + 2> make_canonical_name_list() {
  std::array<std::string_view, CANONICAL_NAMES.size() + 2> names{};
  std::size_t i = 0;
  for (const NameRow& row : CANONICAL_NAMES) names[i++] = row.name;
  names[i++] = "meta";
  names[i++] = "image";
  return names;
}
constexpr std::array<std::string_view, CANONICAL_NAMES.size() + 2> CANONICAL_NAME_LIST =
    make_canonical_name_list();

constexpr std::array<std::string_view, ALIASES.size()> make_alias_list() {
  std::array<std::string_view, ALIASES.size()> names{};
  for (std::size_t i = 0; i < ALIASES.size(); ++i) names[i] = ALIASES[i].name;
  return names;
}
constexpr std::array<std::string_view, ALIASES.size()> ALIAS_LIST = make_alias_list();

}  // namespace

// Both spans view constexpr arrays with static storage, so they stay valid for the whole program.
std::span<const std::string_view> directive_canonical_names() { return CANONICAL_NAME_LIST; }
std::span<const std::string_view> directive_aliases() { return ALIAS_LIST; }

}  // namespace chordpro
