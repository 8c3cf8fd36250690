// encode-once: one level-9 Sub-filter encode of one generated image, by our encoder or by
// libpng with trim-bench's settings, for counting its instructions under callgrind
// (scripts/encode-instructions.sh). Ours compresses with libdeflate, libpng with zlib: the
// counts are of the two whole encodes.
//
//   encode-once CLASS MEGAPIXELS ours|libpng
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/libpng_side.h"
#include "platform/stream.h"
#include "png/module.h"
#include "png/png_object.h"

namespace {

// The two functions callgrind is told to count (--toggle-collect); nothing else is counted.
__attribute__((noinline)) size_t EncodeOnceOurs(png::TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes().size();
}

__attribute__((noinline)) size_t EncodeOnceLibpng(const bench::LibpngImage& image) {
  std::vector<uint8_t> file;
  std::string error;
  if (!bench::LibpngEncode(image, file, error)) throw std::runtime_error(error);
  return file.size();
}

int Usage() {
  std::fprintf(stderr, "usage: encode-once CLASS MEGAPIXELS ours|libpng\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string wanted = argv[1];
  const double megapixels = std::atof(argv[2]);
  const std::string who = argv[3];
  if (megapixels <= 0 || (who != "ours" && who != "libpng")) return Usage();
  const png::CodecModule codec;
  int width;
  int height;
  bench::SizeForMegapixels(megapixels, width, height);
  try {
    for (const bench::ImageClass& image_class : bench::ImageClasses()) {
      if (wanted != image_class.name || image_class.format != bench::FileFormat::kPng) continue;
      const std::vector<uint8_t> file = image_class.make(width, height, 1);
      size_t written = 0;
      if (who == "ours") {
        platform::TMemoryStream in{std::vector<uint8_t>(file)};
        png::TPNGObject image;
        image.LoadFromStream(in);
        bench::SetBenchEncoding(image);
        written = EncodeOnceOurs(image);
      } else {
        bench::LibpngImage image;
        std::string error;
        if (!bench::LibpngDecode(file, image, error)) throw std::runtime_error(error);
        written = EncodeOnceLibpng(image);
      }
      std::printf("%s %s %dx%d: %zu bytes\n", image_class.name, who.c_str(), width, height,
                  written);
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "encode-once: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "encode-once: no PNG image class %s\n", wanted.c_str());
  return 2;
}
