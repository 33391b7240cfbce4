#include "tools/render/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace {

// Where libpng's callbacks report to. Plain data: libpng leaves through longjmp, which must not
// skip destructors.
struct Sink {
  std::vector<unsigned char>* bytes;
  bool outOfMemory;
  const char* message;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) {
    sink->outOfMemory = true;
    png_error(png, "out of memory");
  }
}

void flushNothing(png_structp) {}

void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink->message == nullptr) sink->message = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Writes the PNG stream into sink; false when libpng gave up. Holds nothing with a destructor
// across the setjmp.
bool writePng(const ThumbnailImage& image, Sink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, appendBytes, flushNothing);
  // Fixed settings so that the same image always gives the same bytes.
  png_set_compression_level(png, 6);
  png_set_compression_strategy(png, 3);  // Z_RLE: fast, and small on flat-shaded pictures
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_GRAY_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  const std::size_t stride = 2 * static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y) {
    // libpng takes a non-const row but only reads it.
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<unsigned char> PngWriter::encode(const ThumbnailImage& image, std::string* error) {
  std::vector<unsigned char> bytes;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != 2 * static_cast<std::size_t>(image.width) * image.height) {
    if (error) *error = "empty or inconsistent image";
    return bytes;
  }
  Sink sink{&bytes, false, nullptr};
  if (!writePng(image, sink)) {
    if (error)
      *error = sink.outOfMemory ? "out of memory" : (sink.message ? sink.message : "libpng failed");
    bytes.clear();
  }
  return bytes;
}
