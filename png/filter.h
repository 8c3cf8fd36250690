// The encoder's row filters: the candidate rows of the filter types in a set, and the choice of
// the type to write. Undoing them on a load is unfilter.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace png {

// The bits of the five filter types; the other bits of a filter set mean nothing.
inline constexpr uint8_t kAllFilters = 0x1F;

// Candidate rows indexed by filter type; the encoder keeps the raw row, the None candidate,
// in entry 0 once the type is chosen.
using FilterCandidates = std::array<std::vector<uint8_t>, 5>;

// Chooses the filter type of a scanline and returns it. Computes into rows the candidate of
// each of Sub, Up, Average and Paeth in the set, n bytes each, from the raw row and the prior
// row (the raw row above it; zeros for the first row of an image or pass), stride bytes a
// pixel. The type is None for an empty set or None alone, the one type of a set of one, else
// that of the candidate (the raw row standing for None) with the most bytes that repeat one
// of the two before them, ties to the lower type, None when none scores.
uint8_t ChooseFilterType(uint8_t filter_set, const uint8_t* raw, const uint8_t* prior, size_t n,
                         size_t stride, FilterCandidates& rows);

}  // namespace png
