/*
 * Decodes PNG or JPEG bytes in memory into premultiplied BGRA rows, choosing the decoder by the
 * leading bytes rather than by a file name. Both decoders work in the same order: read the header,
 * check the stated size against the limits and the byte count, allocate the pixels, then read the
 * rows. The result is moved into out only once the last step has succeeded, so a failure part way
 * leaves out empty.
 */
#include "platform/picture_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

// Both libraries report errors by longjmp. Each step that may jump runs in a
// function of its own whose locals are trivially destructible; buffers are
// owned by the callers, so nothing is skipped when a jump unwinds a step.

namespace Velmar {
namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 26;  // 64 M pixels, 256 MB
// Deflate never expands more than about 1032 times.
constexpr uint64_t kPngMaxRatio = 1032;
// An 8 x 8 block of a JPEG scan costs at least one bit: 512 pixels per byte,
// with margin for scans that carry no block data.
constexpr uint64_t kJpegMaxPixelsPerByte = 4096;

bool SizeAcceptable(uint64_t width, uint64_t height, int maxSidePx) {
  // A negative limit becomes 0 and refuses every picture. With both sides capped at 32767 the
  // product cannot overflow: 8192 x 8192 just fits the pixel limit, 32767 x 32767 does not.
  const uint64_t maxSide = uint64_t(std::clamp(maxSidePx, 0, kMaxPictureSidePx));
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= kMaxPixels;
}

void Premultiply(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255 = 100. At
    // alpha 0 the colour becomes 0.
    for (size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * a + 127) / 255);
  }
}

// PNG ----------------------------------------------------------------------

struct PngSource {
  // Borrowed bytes with a read position; pos stays at or below size, which the subtraction in
  // PngRead relies on.
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compared with what is left, so a huge count cannot wrap the sum. png_error does not return, so
  // the copy is not reached.
  if (count > src->size - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data + src->pos, count);
  src->pos += count;
}

// Lands in the setjmp of the step that is running, which then returns false.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

struct PngHeader {
  uint32_t width;
  uint32_t height;
  uint64_t rawBytes;  // decompressed size of the image data, without interlacing
};

bool PngReadHeader(png_structp png, png_infop info, PngHeader* header) {
  // Each step sets its own jump target, since one set in a function that has returned must not be
  // jumped to.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxPictureSidePx, kMaxPictureSidePx);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  const uint64_t bitsPerPixel = uint64_t(depth) * png_get_channels(png, info);
  header->width = width;
  header->height = height;
  // A row costs one filter byte plus its bits rounded up to whole bytes: 10 pixels of 1 bit take 1
  // + 2 = 3 bytes.
  header->rawBytes = uint64_t(height) * (1 + (uint64_t(width) * bitsPerPixel + 7) / 8);

  // The calls below bring the PNG colour types to 8-bit BGRA. Pictures without alpha get a filler
  // of 255, which Premultiply then skips.
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  // Has to be set before png_read_update_info, which settles the row layout from the transforms
  // requested so far.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // DecodePng gives each row width * 4 bytes; a longer row would run past its slot.
  return png_get_rowbytes(png, info) == size_t(width) * 4;
}

bool PngReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reading on to the end chunk makes a file cut off after its pixels fail as well.
  png_read_end(png, nullptr);
  return true;
}

bool DecodePng(const uint8_t* bytes, size_t size, DecodedPicture& out, int maxSidePx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng keeps a pointer to this, so it has to outlive the reading steps.
  PngSource source{bytes, size, 0};
  png_set_read_fn(png, &source, PngRead);

  bool ok = false;
  PngHeader header{};
  // An 8-bit RGB picture of 1000 x 1000 holds 3,001,000 raw bytes, so a file below 2907 bytes is
  // refused before the pixels are allocated.
  if (PngReadHeader(png, info, &header) && SizeAcceptable(header.width, header.height, maxSidePx) &&
      header.rawBytes / kPngMaxRatio <= size) {
    std::vector<uint8_t> pixels(size_t(header.width) * header.height * 4);
    std::vector<png_bytep> rows(header.height);
    for (uint32_t y = 0; y < header.height; ++y) rows[y] = pixels.data() + size_t(y) * header.width * 4;
    if (PngReadRows(png, rows.data())) {
      Premultiply(pixels);
      out.width = int(header.width);
      out.height = int(header.height);
      out.pixels = std::move(pixels);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// JPEG ---------------------------------------------------------------------

struct JpegErrors {
  // Has to stay the first member: the handlers cast the library's pointer to base back to the
  // whole struct.
  jpeg_error_mgr base;
  jmp_buf jump;
  bool dataDamaged;  // a warning said pixels were made up for missing or bad data
};

// libjpeg requires that this handler not return; its default one ends the process.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  // Warnings come with a negative level. Those listed below mark the picture as damaged; others
  // let it pass.
  if (level >= 0) return;  // trace messages
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  switch (errors->base.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: errors->dataDamaged = true; break;
    default: break;
  }
}

bool JpegReadHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors) {
  if (setjmp(errors->jump)) return false;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // A libjpeg-turbo output format whose fourth byte is 255, so JPEG pixels need no premultiplying.
  cinfo->out_color_space = JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

bool JpegReadRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, uint8_t* pixels, size_t stride) {
  if (setjmp(errors->jump)) return false;
  if (!jpeg_start_decompress(cinfo)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    // The library advances output_scanline with each row it delivers, so this moves down the
    // buffer.
    JSAMPROW row = pixels + size_t(cinfo->output_scanline) * stride;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(cinfo);
  // libjpeg fills in missing data and carries on, so a truncated file can get this far; the flag
  // turns it into a failure.
  return !errors->dataDamaged;
}

bool DecodeJpeg(const uint8_t* bytes, size_t size, DecodedPicture& out, int maxSidePx) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&errors, 0, sizeof errors);
  // The error handlers are installed before jpeg_create_decompress, which may already report
  // through them.
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  errors.base.emit_message = JpegEmitMessage;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));

  bool ok = false;
  if (JpegReadHeader(&cinfo, &errors)) {
    const uint64_t width = cinfo.image_width, height = cinfo.image_height;
    // At this ratio a 1000 x 1000 picture needs at least 244 bytes of file.
    if (SizeAcceptable(width, height, maxSidePx) && width * height / kJpegMaxPixelsPerByte <= size) {
      std::vector<uint8_t> pixels(width * height * 4);
      // Rows are sized for the image; any other output size would overrun them.
      if (cinfo.output_width == width && cinfo.output_height == height && cinfo.output_components == 4 &&
          JpegReadRows(&cinfo, &errors, pixels.data(), width * 4)) {
        out.width = int(width);
        out.height = int(height);
        out.pixels = std::move(pixels);
        ok = true;
      }
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

bool DecodePicture(const uint8_t* bytes, size_t size, DecodedPicture& out, int maxSidePx) {
  out = DecodedPicture{};
  if (!bytes) return false;
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return DecodePng(bytes, size, out, maxSidePx);
  // The start-of-image marker followed by the first byte of the next marker.
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return DecodeJpeg(bytes, size, out, maxSidePx);
  return false;
}

}  // namespace Velmar
