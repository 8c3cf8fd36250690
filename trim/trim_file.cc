#include "trim/trim_file.h"

#include <memory>

#include "platform/bitmap.h"
#include "platform/file_replace.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "trim/border.h"
#include "trim/classify_extension.h"

namespace trim {

namespace {

// The objects of one file, freed in the order they were made however the file ends.
struct FileObjects {
  std::unique_ptr<platform::TBitmap> SourceBitmap = std::make_unique<platform::TBitmap>();
  std::unique_ptr<platform::TBitmap> CroppedBitmap = std::make_unique<platform::TBitmap>();
  // Made for every file, whatever its kind; used by the PNG road only.
  std::unique_ptr<png::TPNGObject> PngImage = MakePngImage();

  ~FileObjects() {
    SourceBitmap.reset();
    CroppedBitmap.reset();
    PngImage.reset();
  }

  static std::unique_ptr<png::TPNGObject> MakePngImage() {
    auto image = std::make_unique<png::TPNGObject>();
    image->SetCompressionLevel(9);
    return image;
  }
};

}  // namespace

void TrimFile(const std::string& path) {
  if (!platform::FileExists(path)) return;
  FileObjects objects;
  const FileKind kind = ClassifyExtension(path);
  if (kind == KindOther) return;

  platform::TBitmap& source = *objects.SourceBitmap;
  platform::TFileStream file(path, platform::TFileStream::Mode::kOpenRead);
  // Taken before reading, so that a change while the file is read is seen at the save too.
  const platform::FileIdentity loaded = platform::IdentityOf(file);
  if (kind == KindBmp) {
    source.LoadFromStream(file);
  } else {
    // PNG files go through the codec's image object, which converts to and from a bitmap.
    objects.PngImage->LoadFromStream(file);
    source.Assign(*objects.PngImage);
  }

  const ContentBox box = FindContentBox(source);
  const int width = source.Width();
  const int height = source.Height();
  if (box.left <= 0 && box.top <= 0 && box.right >= width - 1 && box.bottom >= height - 1) return;
  // No content row or no content column (a uniform image, stripes, lines of 1 or 2 pixels):
  // there is nothing sensible to keep, so the file stays as it is.
  if (box.right < box.left || box.bottom < box.top) return;

  CropToBox(source, *objects.CroppedBitmap, box);
  // The file is replaced only if it is still the one loaded: a file that another program
  // put there meanwhile is its to keep.
  if (kind == KindBmp) {
    source.SaveToFile(path, loaded);
  } else {
    // Rebuilt from the bitmap (header, palette, transparency, image data, end) and saved
    // with the image's settings. The image holds its own copy of the pixels then, and the
    // save gathers the filtered rows in another image-sized block: both bitmaps (the cropped
    // one shares the pixels) let go of theirs first.
    objects.PngImage->Assign(source);
    objects.CroppedBitmap->SetHandle(platform::HBITMAP{});
    source.SetHandle(platform::HBITMAP{});
    objects.PngImage->SaveToFile(path, loaded);
  }
}

}  // namespace trim
