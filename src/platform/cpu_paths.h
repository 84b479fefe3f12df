#pragma once
// Vector paths chosen when the program runs. A routine with an AVX2 path is compiled twice
// from one body (marked always_inline): once in a function marked VARESKO_AVX2, which may use
// the AVX2 instructions, and once for the baseline; its entry calls the first when the
// processor has AVX2 (has_avx2). Both paths give the same numbers: the program is built with
// -ffp-contract=off, so neither fuses a multiply and an add. The choice is made here rather
// than by the compilers' target_clones, which not every compiler links on member functions.

#if defined(__x86_64__) || defined(__i386__)
#define VARESKO_AVX2 [[gnu::target("avx2")]]
#else
#define VARESKO_AVX2
#endif

namespace varesko {

// The processor runs AVX2 instructions (asked once).
inline bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

}  // namespace varesko
