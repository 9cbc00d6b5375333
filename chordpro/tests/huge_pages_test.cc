#include "chordpro/src/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace chordpro {
namespace {

#if defined(__linux__)
// The VmFlags of the mapping that holds `address`, from /proc/self/smaps; empty if none does.
std::string vm_flags_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// The advice lands on the whole 2 MiB pages inside the array, wherever the array starts, and
// on nothing below the size limit.
TEST(HugePages, AdviceCoversTheWholeHugePagesInsideALargeArray) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  std::vector<char> large;
  large.reserve(3 * HUGE_PAGE + 12345);
  const char* data = large.data();
  advise_huge_pages(data + 1, large.capacity() - 1);  // an unaligned start
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(data + 1) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const char* inside = data + (first - reinterpret_cast<std::uintptr_t>(data));
  EXPECT_NE(vm_flags_at(inside).find(" hg"), std::string::npos) << vm_flags_at(inside);
  EXPECT_NE(vm_flags_at(inside + HUGE_PAGE).find(" hg"), std::string::npos);
  // A byte before the first whole huge page keeps ordinary pages.
  EXPECT_EQ(vm_flags_at(inside - 1).find(" hg"), std::string::npos);

  std::vector<char> small;
  small.reserve(HUGE_PAGE_ADVICE_MIN_BYTES - 1);
  advise_huge_pages(small.data(), small.capacity());
  EXPECT_EQ(vm_flags_at(small.data() + small.capacity() / 2).find(" hg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace chordpro
