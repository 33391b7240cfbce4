/*
 * Encodes grey and alpha images and checks the bytes in two ways: libpng decodes them back to
 * compare pixels, and a small chunk walker lists the file's structure. Encoding the same image
 * again must give the same bytes. Images whose size and pixel buffer disagree must give an empty
 * result and a message.
 */
#include "tools/render/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>

namespace {

// Decodes an 8-bit grey + alpha PNG with libpng; an empty image when it is not one.
ThumbnailImage decode(const std::vector<unsigned char>& png) {
  png_image reader;
  // libpng's simplified reader requires a zeroed structure with its version set before the first
  // call.
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  ThumbnailImage out;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return out;
  if (reader.format != PNG_FORMAT_GA) {
    // An early return must free the reader's state itself; png_image_finish_read() does so on the
    // normal path.
    png_image_free(&reader);
    return out;
  }
  out.width = static_cast<int>(reader.width);
  out.height = static_cast<int>(reader.height);
  out.pixels.resize(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, out.pixels.data(), 0, nullptr)) return {};
  return out;
}

// The chunk types of a PNG file in order.
std::vector<std::string> chunks(const std::vector<unsigned char>& png) {
  std::vector<std::string> out;
  // The walk starts behind the 8-byte signature, and the bound keeps the length and type reads
  // inside the buffer.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = (std::size_t(png[at]) << 24) | (std::size_t(png[at + 1]) << 16) |
                               (std::size_t(png[at + 2]) << 8) | png[at + 3];
    out.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    // The 12 bytes are length, type and checksum, 4 each. IHDR holds 13 bytes, so the next chunk
    // starts at 8 + 12 + 13 = 33.
    at += 12 + length;
  }
  return out;
}

ThumbnailImage pattern(int width, int height) {
  ThumbnailImage image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < 2 * width * height; ++i) {
    // Adding i / 7 keeps the bytes from simply repeating every 256. For i = 10 the value is (370 +
    // 1) & 0xFF = 115.
    image.pixels.push_back(static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF));
  }
  return image;
}

TEST(PngWriter, DecodesToTheSamePixels) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{128, 128}, std::pair{300, 2}}) {
    const ThumbnailImage image = pattern(w, h);
    const std::vector<unsigned char> png = PngWriter::encode(image);
    ASSERT_FALSE(png.empty());
    const ThumbnailImage back = decode(png);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.pixels, image.pixels) << w << " x " << h;
  }
}

// Nothing that changes from run to run: no time, no text, only the image's own chunks.
TEST(PngWriter, HoldsOnlyTheImage) {
  const ThumbnailImage image = pattern(64, 64);
  const std::vector<unsigned char> png = PngWriter::encode(image);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
  const std::vector<std::string> types = chunks(png);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
  EXPECT_EQ(png, PngWriter::encode(image));
}

TEST(PngWriter, RefusesInconsistentImages) {
  ThumbnailImage shortPixels = pattern(4, 4);
  shortPixels.pixels.pop_back();
  ThumbnailImage noSize;
  ThumbnailImage negative = pattern(2, 2);
  // The product 2 * -2 * -2 is 8, exactly the bytes held, so comparing the buffer's length alone
  // would accept this image; the signs must be checked too.
  negative.width = -2, negative.height = -2;
  for (const ThumbnailImage& image : {shortPixels, noSize, negative}) {
    std::string error;
    EXPECT_TRUE(PngWriter::encode(image, &error).empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
