#include "png/swizzle.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace png {

namespace {

#if defined(__x86_64__)
// Asked once per process.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// The 16-byte stores run 4 bytes past the step, which the next step writes again, so the
// loops stop while a whole register still fits in the destination.
__attribute__((target("ssse3"))) int32_t SwapRedBlue24Ssse3(const uint8_t* s, uint8_t* d,
                                                            int32_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  int32_t k = 0;
  for (; 3 * int64_t{k} + 16 <= 3 * int64_t{count}; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * k), _mm_shuffle_epi8(v, order));
  }
  return k;
}

template <bool kSwap>
__attribute__((target("ssse3"))) int32_t SplitAlpha32Ssse3(const uint8_t* s, uint8_t* d, uint8_t* a,
                                                           int32_t count) {
  const __m128i colour =
      kSwap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
            : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alpha = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int32_t k = 0;
  for (; 3 * int64_t{k} + 16 <= 3 * int64_t{count}; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * k), _mm_shuffle_epi8(v, colour));
    const int32_t four = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, alpha));
    std::memcpy(a + k, &four, 4);
  }
  return k;
}

// The 16-byte loads of colour run 4 bytes past the 4 pixels a step takes, so the loop stops
// while a whole register can still be read.
template <bool kSwap>
__attribute__((target("ssse3"))) int32_t MergeAlpha32Ssse3(const uint8_t* c, const uint8_t* a,
                                                           uint8_t* d, int32_t count) {
  const __m128i colour = kSwap
                             ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                             : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
  int32_t k = 0;
  for (; 3 * int64_t{k} + 16 <= 3 * int64_t{count}; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3 * k));
    int32_t four;
    std::memcpy(&four, a + k, 4);
    const __m128i w = _mm_cvtsi32_si128(four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * k),
                     _mm_or_si128(_mm_shuffle_epi8(v, colour), _mm_shuffle_epi8(w, alpha)));
  }
  return k;
}
#else
// Elsewhere the callers' plain loops do all the work.
constexpr bool HasSsse3() {
  return false;
}
int32_t SwapRedBlue24Ssse3(const uint8_t*, uint8_t*, int32_t) {
  return 0;
}
template <bool kSwap>
int32_t SplitAlpha32Ssse3(const uint8_t*, uint8_t*, uint8_t*, int32_t) {
  return 0;
}
template <bool kSwap>
int32_t MergeAlpha32Ssse3(const uint8_t*, const uint8_t*, uint8_t*, int32_t) {
  return 0;
}
#endif

// Runs the fast loop where the processor has it; the caller's plain loop does the rest.
template <auto kFast, typename... Args>
int32_t FastPart(Args... args) {
  return HasSsse3() ? kFast(args...) : 0;
}

}  // namespace

int32_t SwapRedBlue24(const uint8_t* source, uint8_t* destination, int32_t count) {
  return FastPart<SwapRedBlue24Ssse3>(source, destination, count);
}

int32_t SplitRgbAlpha32(const uint8_t* source, uint8_t* colour, uint8_t* alpha, int32_t count) {
  return FastPart<SplitAlpha32Ssse3<true>>(source, colour, alpha, count);
}

int32_t MergeRgbAlpha32(const uint8_t* colour, const uint8_t* alpha, uint8_t* destination,
                        int32_t count) {
  return FastPart<MergeAlpha32Ssse3<true>>(colour, alpha, destination, count);
}

int32_t SplitBgrAlpha32(const uint8_t* source, uint8_t* colour, uint8_t* alpha, int32_t count) {
  return FastPart<SplitAlpha32Ssse3<false>>(source, colour, alpha, count);
}

int32_t MergeBgrAlpha32(const uint8_t* colour, const uint8_t* alpha, uint8_t* destination,
                        int32_t count) {
  return FastPart<MergeAlpha32Ssse3<false>>(colour, alpha, destination, count);
}

}  // namespace png
