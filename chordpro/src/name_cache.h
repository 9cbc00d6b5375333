#pragma once
// What a function of a short name gave, remembered: a document writes the same few chord names
// over and over, so reading one again (parsing it, recognising it) is a lookup. Standard
// library only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace chordpro {

/// Compares two names of at most 16 bytes with a few overlapping loads, not a library call.
[[nodiscard]] inline bool same_short_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const auto load = [](const char* p, auto word) {
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  if (n >= 8) {
    return load(a.data(), std::uint64_t{}) == load(b.data(), std::uint64_t{}) &&
           load(a.data() + n - 8, std::uint64_t{}) == load(b.data() + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return load(a.data(), std::uint32_t{}) == load(b.data(), std::uint32_t{}) &&
           load(a.data() + n - 4, std::uint32_t{}) == load(b.data() + n - 4, std::uint32_t{});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// A hash of a name of at most 16 bytes from two overlapping loads and two multiplies: a byte
/// loop (FNV-1a) waits on a multiply per byte, and names are looked up once per chord written.
[[nodiscard]] inline std::uint64_t short_name_hash(std::string_view name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (n >= 8) {
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t first = 0, last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    low = first;
    high = last;
  } else if (n > 0) {
    // Every byte of one to three: the first, the middle and the last.
    low = static_cast<unsigned char>(p[0]) |
          std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
  }
  const std::uint64_t hash =
      (low ^ 0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull ^ (high + n) * 0x94d049bb133111ebull;
  return hash ^ (hash >> 31);
}

/// The last value `compute` gave for each short name (at most MAX_NAME bytes), in a table of
/// 128 slots; longer names are computed every time. `compute` must depend on the name alone.
/// A few kilobytes: make one per document.
template <typename Value>
class NameCache {
 public:
  static constexpr std::size_t MAX_NAME = 15;

  template <typename Compute>
  [[nodiscard]] Value get(std::string_view name, Compute&& compute) {
    if (name.size() > MAX_NAME) return compute(name);
    // The top bits pick the slot.
    const std::uint64_t hash = short_name_hash(name) * 0x9e3779b97f4a7c15ull;
    // Each name may sit in its slot or in the slot's neighbour, so two names that share a slot
    // do not push each other out in turn. A new name takes a free one of the two, else the slot.
    const std::size_t slot = hash >> (64 - BITS);
    Entry& home = entries_[slot];
    if (home.used && same_short_name(home.name, name)) return home.value;
    Entry& neighbour = entries_[slot ^ 1];
    if (neighbour.used && same_short_name(neighbour.name, name)) return neighbour.value;
    Entry& entry = home.used && !neighbour.used ? neighbour : home;
    entry.name.assign(name);
    entry.value = compute(name);
    entry.used = true;
    return entry.value;
  }

 private:
  struct Entry {
    std::string name;
    Value value{};
    bool used = false;
  };
  static constexpr unsigned BITS = 7;
  std::array<Entry, std::size_t{1} << BITS> entries_;
};

}  // namespace chordpro
