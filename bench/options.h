// The command line of trim-bench: which images, how many runs, where the copies the tool
// rewrites go, and whether to time the compression levels instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Options {
  int runs = 5;
  // Quick figures get more rounds, until their turns have timed this much work.
  double min_time = 2;
  std::vector<double> sizes = {1, 4, 16};
  std::string dir;
  std::string json;
  std::string filter;
  uint64_t seed = 1;
  std::string trim = TRIM_BENCH_TRIM_PATH;
  std::string tmp;
  int copy_width = 8000;  // the BMP against cp row; 0 leaves it out
  int copy_height = 6000;
  bool level_table = false;  // zlib's and libdeflate's levels instead of the usual tables

  // Whether --filter lets the image (or the row) of this name through.
  bool Wants(const std::string& name) const;
};

// Reads the command line and makes the folder for the copies (tmp). --help prints the usage
// and exits with 0; a bad command line prints it and exits with 2.
Options ParseOptions(int argc, char** argv);

}  // namespace bench
