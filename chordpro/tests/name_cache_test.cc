#include "chordpro/src/name_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace chordpro {
namespace {

// Every name gets what the function gives; a short name is computed once while it stays in the
// table, a long one every time, and names that fight over slots never get each other's value.
TEST(NameCache, RemembersShortNamesAndNeverMixesThemUp) {
  NameCache<std::string> cache;
  std::map<std::string, int> calls;
  const auto compute = [&](std::string_view name) {
    ++calls[std::string(name)];
    return "<" + std::string(name) + ">";
  };
  for (int round = 0; round < 3; ++round) {
    for (const std::string_view name : {"Am", "G", "C/E", "F#m7b5", "Gsus4add9"}) {
      EXPECT_EQ(cache.get(name, compute), "<" + std::string(name) + ">");
    }
  }
  EXPECT_EQ(calls["Am"], 1);
  EXPECT_EQ(calls["F#m7b5"], 1);

  const std::string long_name(NameCache<std::string>::MAX_NAME + 1, 'x');
  EXPECT_EQ(cache.get(long_name, compute), "<" + long_name + ">");
  EXPECT_EQ(cache.get(long_name, compute), "<" + long_name + ">");
  EXPECT_EQ(calls[long_name], 2);

  // Far more names than slots, of every length up to the limit: each lookup is still right.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1000; ++i) {
      const std::string name = std::to_string(i * 7919).substr(0, 1 + i % 15);
      ASSERT_EQ(cache.get(name, compute), "<" + name + ">") << name;
    }
  }
}

TEST(NameCache, ShortNamesCompareByEveryByte) {
  EXPECT_TRUE(same_short_name("", ""));
  EXPECT_TRUE(same_short_name("Cmaj7/G#", "Cmaj7/G#"));
  for (std::size_t size = 1; size <= 16; ++size) {
    const std::string a(size, 'a');
    for (std::size_t at = 0; at < size; ++at) {
      std::string b = a;
      b[at] = 'b';
      EXPECT_FALSE(same_short_name(a, b)) << size << ' ' << at;
    }
    EXPECT_FALSE(same_short_name(a, a + "a"));
  }
}

// A name differs in its hash from the same name with any one byte changed, and from the name one
// byte longer: the hash reads every byte and the length.
TEST(NameCache, TheHashReadsEveryByte) {
  for (std::size_t size = 0; size <= 16; ++size) {
    const std::string a(size, 'a');
    for (std::size_t at = 0; at < size; ++at) {
      std::string b = a;
      b[at] = 'b';
      EXPECT_NE(short_name_hash(a), short_name_hash(b)) << size << ' ' << at;
    }
    EXPECT_NE(short_name_hash(a), short_name_hash(a + "a")) << size;
    EXPECT_NE(short_name_hash(a), short_name_hash(std::string(size, '\0') + "a")) << size;
  }
}

}  // namespace
}  // namespace chordpro
