// Measuring: each image decoded, encoded and scanned in turns beside libpng and the zlib and
// libdeflate floors, the whole tool run on copies of its file, and a BMP file trimmed beside
// copies of it. bench/README.md says what each figure is.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/options.h"
#include "trim/border.h"

namespace bench {

// A measured time or figure that may be missing (a column without libpng, a failed step).
using Figure = std::optional<double>;

struct Row {
  std::string name;
  std::string size;  // "1MP" for generated images, "file" for those of a folder
  FileFormat format = FileFormat::kPng;
  int colour_type = -1;  // from the PNG header; -1 for BMP files
  int width = 0;
  int height = 0;
  // The megapixels the bounds go by: those asked for a generated image, else the image's.
  double megapixels = 0;
  int64_t file_bytes = 0;
  // decode_floor is zlib's inflate, decode_ld libdeflate's; encode_floor zlib's deflate at
  // level 9, encode_ld libdeflate's at the level our encoder uses.
  Figure decode_ours, decode_libpng, decode_floor, decode_ld;
  Figure encode_ours, encode_libpng, encode_floor, encode_ld;
  // Bytes of image data (the IDAT payloads) of each encode of the same rows.
  int64_t idat_ours = 0, idat_libpng = 0, idat_zlib9 = 0, idat_ld = 0;
  // Ours against the others, as medians of the ratios of each round (timed in turns).
  Figure decode_vs_libpng, decode_vs_floor, decode_vs_ld;
  Figure encode_vs_libpng, encode_vs_floor, encode_vs_ld;
  Figure border;
  Figure border_share;  // the border scan against our decode
  trim::ContentBox box;
  Figure trim;
  Figure trim_rss_mb;
  std::optional<bool> samples_match;  // ours and libpng decoded to the same samples
  std::vector<std::string> errors;
};

struct CopyRow {
  int width = 0;
  int height = 0;
  int64_t file_bytes = 0;
  Figure cp, cp_over, copy_fsync, trim, trim_rss_mb;
  // The trim against each copy, as medians of the ratios of each round.
  Figure trim_vs_cp, trim_vs_cp_over, trim_vs_copy_fsync;
  std::vector<std::string> errors;
};

// More rounds than --runs are made for quick figures, up to this many times as many.
inline constexpr int kMostRoundsPerRun = 20;

// The error's text; ours name their class first.
std::string ErrorText(const std::exception& error);

// Every image the options ask for, one at a time: the generated ones size by size (size
// "1MP" and the megapixels asked for), then the files of --dir ("file" and 0); png_only leaves
// the BMP images out. An image that cannot be made, or a file that is no image, is said on
// standard error and passed over.
void ForEachImage(const Options& options, bool png_only,
                  const std::function<void(const BenchImage& image, const std::string& size,
                                           double megapixels)>& visit);

// Every figure of the image; a failed step is listed in the row's errors. megapixels: those
// asked for a generated image, 0 for a file (its own are taken).
Row Measure(const Options& options, const BenchImage& image, const std::string& size,
            double megapixels);

// The tool on a 24-bit BMP file beside copying the same file: cp as a child process (its
// start-up counts, as the tool's does) and an in-process copy with fsync.
CopyRow MeasureCopy(const Options& options);

}  // namespace bench
