// zlib's and libdeflate's compression levels side by side on the same filtered rows: the
// figures behind the libdeflate level chosen for each of our compression levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct LevelFigure {
  std::string codec;  // "zlib" or "libdeflate"
  int level = 0;
  double ms = 0;      // median of the runs
  int64_t bytes = 0;  // of the zlib stream
};

// zlib at levels 1 to 9 and libdeflate at levels 1 to 12, each compressing the rows into one
// zlib stream, timed in turns (every round runs each once) for `runs` rounds.
std::vector<LevelFigure> MeasureLevels(const Bytes& rows, int runs);

// The figures of one image's rows.
struct ImageLevels {
  std::string name;
  std::string size;  // as in the image tables: "1MP", or "file"
  std::vector<LevelFigure> figures;
};

// The filtered rows of a PNG file as our encoder writes them at level 9 with the Sub filter
// (its image data inflated again); empty when they are no whole zlib stream.
Bytes FilteredRows(const Bytes& file);

}  // namespace bench
