// Writes a tree of generated songs for the strumwright benchmark: COUNT songs, a hundred per
// folder, each a whole realistic song (metadata, sections, chords, comments, some non-ASCII
// lyrics). The same COUNT always gives the same bytes.
//
//   cli_bench_tree DIR COUNT

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "chordpro/bench/song_corpus.h"

int main(int argc, char** argv) {
  std::size_t count = 0;
  if (argc != 3 || std::from_chars(argv[2], argv[2] + std::string_view(argv[2]).size(), count).ec != std::errc{}) {
    std::fprintf(stderr, "usage: cli_bench_tree DIR COUNT\n");
    return 2;
  }
  namespace corpus = chordpro::bench::corpus_detail;
  const std::filesystem::path root = argv[1];
  corpus::Random random(0x50C65EEDu);
  std::size_t bytes = 0;
  std::string song;
  for (std::size_t i = 0; i < count; ++i) {
    char folder[16], name[32];
    std::snprintf(folder, sizeof folder, "%04zu", i / 100);
    std::snprintf(name, sizeof name, "song-%06zu.cho", i);
    song.clear();
    corpus::generate_song(random, [&](const std::string& line) {
      song += line;
      song += '\n';
    });
    std::filesystem::create_directories(root / folder);
    std::ofstream(root / folder / name, std::ios::binary) << song;
    bytes += song.size();
  }
  std::printf("%zu\n", bytes);
  return 0;
}
