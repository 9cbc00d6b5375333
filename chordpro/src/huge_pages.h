#pragma once
// Large arrays that are filled right after they are reserved: a song's lines, a token list. The
// first touch of each 4 KiB page costs a page fault, and on a virtual machine a fault costs
// microseconds; backed by 2 MiB pages, the same array costs one fault per 2 MiB.

#include <cstddef>

namespace chordpro {

/// Arrays smaller than this are left alone.
inline constexpr std::size_t HUGE_PAGE_ADVICE_MIN_BYTES = std::size_t{4} << 20;

/// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when
/// they are first touched. Only advice: the memory and its contents are unchanged, and it does
/// nothing below HUGE_PAGE_ADVICE_MIN_BYTES or where the system has no such advice (anywhere
/// but Linux).
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace chordpro
