/*
 * Reads trim-bench's command line from left to right, so a later option overrides an earlier one:
 * --smoke after --runs 9 leaves one run, while --runs 9 after --smoke keeps nine. Numbers go
 * through one strict parser, and every mistake ends in Usage. The temporary folder is made only
 * after every argument is read, so the last --tmp given wins.
 */
#include "bench/options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace bench {

namespace {

constexpr char kUsage[] =
    "usage: trim-bench [options]\n"
    "  --runs N        timed runs per figure, the median is shown (default 5)\n"
    "  --min-time S    quick figures get more runs, until S seconds are timed (default 2)\n"
    "  --sizes LIST    megapixels of the generated images, e.g. 1,4,16 (the default)\n"
    "  --smoke         tiny images, one run, a small BMP against cp (CI); also --quick\n"
    "  --dir DIR       also every PNG and BMP file directly inside DIR\n"
    "  --filter TEXT   only images whose name holds TEXT (bmp-vs-cp names the copy row)\n"
    "  --json FILE     write the figures as JSON too\n"
    "  --seed N        seed of the generated images (default 1)\n"
    "  --copy WxH      size of the BMP timed against cp (default 8000x6000, 0 to skip)\n"
    "  --trim PATH     the trim program to run (default: the one of this build)\n"
    "  --tmp DIR       where the copies the tool rewrites are made (default $TMPDIR or /tmp)\n"
    "  --level-table   instead: zlib's levels 1-9 and libdeflate's 1-12 on each image's rows\n";

// Exit status 2 marks a bad command line, against the 0 of --help.
[[noreturn]] void Usage(const std::string& complaint) {
  std::cerr << "trim-bench: " << complaint << "\n" << kUsage;
  std::exit(2);
}

}  // namespace

// An empty filter passes every name; otherwise any name holding the text, so "photo" passes
// "photo-rgb".
bool Options::Wants(const std::string& name) const {
  return filter.empty() || name.find(filter) != std::string::npos;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string tmp_root = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option; a flag ending the line has no value and is refused.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    auto number = [&](const std::string& text) {
      char* end = nullptr;
      const double parsed = std::strtod(text.c_str(), &end);
      // The whole text must be a non-negative number: "3x" stops at 'x' and is refused, and NaN
      // fails parsed >= 0.
      if (end == text.c_str() || *end != '\0' || !(parsed >= 0)) Usage("bad number: " + text);
      return parsed;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--runs") {
      // Fractions are dropped and 0 is raised to 1, so "--runs 0.5" gives one run.
      options.runs = std::max(1, static_cast<int>(number(value())));
    } else if (arg == "--min-time") {
      options.min_time = number(value());
    } else if (arg == "--sizes") {
      // The list replaces the default sizes rather than adding to them.
      options.sizes.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const double megapixels = number(item);
        if (megapixels <= 0 || megapixels > 500) Usage("size out of range: " + item);
        options.sizes.push_back(megapixels);
      }
    } else if (arg == "--smoke" || arg == "--quick") {
      // Sets five options at once; options read later still override each of them.
      options.sizes = {0.1};
      options.runs = 1;
      options.min_time = 0;
      options.copy_width = 800;
      options.copy_height = 600;
    } else if (arg == "--dir") {
      options.dir = value();
    } else if (arg == "--filter") {
      options.filter = value();
    } else if (arg == "--json") {
      options.json = value();
    } else if (arg == "--seed") {
      options.seed = static_cast<uint64_t>(number(value()));
    } else if (arg == "--copy") {
      const std::string size = value();
      // "0" alone leaves the copy row out; anything else must read as two integers joined by x,
      // each at least 2.
      if (size == "0") {
        options.copy_width = options.copy_height = 0;
      } else if (std::sscanf(size.c_str(), "%dx%d", &options.copy_width, &options.copy_height) !=
                     2 ||
                 options.copy_width < 2 || options.copy_height < 2) {
        Usage("bad size: " + size);
      }
    } else if (arg == "--trim") {
      options.trim = value();
    } else if (arg == "--tmp") {
      tmp_root = value();
    } else if (arg == "--level-table") {
      options.level_table = true;
    } else {
      Usage("unknown option " + arg);
    }
  }
  std::string pattern = tmp_root + "/trim-bench.XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder, so pattern then holds its path.
  if (::mkdtemp(pattern.data()) == nullptr) Usage("cannot make a folder in " + tmp_root);
  options.tmp = pattern;
  return options;
}

}  // namespace bench
