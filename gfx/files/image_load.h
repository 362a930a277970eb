// Loading picture files into an image buffer or onto the screen's work page.
//
// Pictures are told apart by their first bytes, never by their names. BMP
// files and dumps have readers of their own; every other picture is offered
// to the picture codecs of the system (picture_codec.h), in their order:
//   Windows    the Windows Imaging Component: PNG, JPEG, GIF, TIFF, ICO,
//              TGA, DDS, JPEG XR (HEIF, WebP and AVIF where installed)
//   Linux      PNG (libpng) and JPEG (libjpeg-turbo)
// A codec's picture lands as a BMP's would: its first frame or page; 16-bit
// channels read at 8 bits; grayscale and CMYK as colours. On screens of 2
// and 4 bytes per pixel its colours land as 8-bit channels, and on 4-byte
// screens a picture with transparency (an alpha channel, PNG's tRNS, GIF's
// transparent index) has its alpha in the top byte (0 for opaque
// pictures, as for 24-bit BMPs). On screens of 1 byte per pixel a picture
// of palette indices (PNG with a palette, GIF) lands as its indices with
// its palette going into the screen's, like an 8-bit BMP; other pictures
// are refused, like true-colour BMPs.
//
// Our own readers, by the first byte:
//   'B'        a BMP file, converted to the screen's pixel format: the
//              information headers of 12 bytes (OS/2 1.x), 16 and 64 bytes
//              (OS/2 2.x), 40, 52, 56, 108 (version 4) and 124 (version 5);
//              rows bottom-up, or top-down when the height is negative; 1,
//              2, 4 and 8 bits per pixel through the palette; 16 bits
//              (5:5:5, or any bit-field masks), 24 bits, 32 bits (with its
//              fourth byte, or any bit-field masks, alpha included); RLE8,
//              RLE4 and OS/2's 24-bit RLE. A channel of n bits becomes
//              round(v * 255 / (2^n - 1)); on a 4-byte screen the fourth
//              byte of a plain 32-bit pixel, or the alpha channel of masked
//              pixels, is the top byte.
//              A BMP whose pixels are a PNG or JPEG stream (compression
//              5 or 4 with 0 bits per pixel) is read through the codecs.
//   0xFE, 0xFD a dump: a raw copy of an image buffer (header included) or of
//              the work page, as image_save writes it (long form: 0xFE, a
//              32-bit length, the data, for a screen of depth 8 or less the
//              palette; short form: 0xFD, four ignored bytes, a 16-bit
//              length, the data).
//
// Files are untrusted: a destination image is never written beyond the
// bytes its header describes when the call begins, and no size taken from a
// file is allocated or written before it has been checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/files/picture_info.h"

namespace gfx {

struct ImageHeader;

// Reads the file `name` (UTF-8) into `destination` (null: the screen's
// work page; a picture larger than the page shows its top left corner and
// is read to its end). Result: 0 success; 1 the call cannot be served (no
// screen open where one is needed, a true-colour picture on a screen with
// 1 byte per pixel); 2 the file cannot be opened; 3 a picture no reader
// recognises (an empty file too), a BMP variant that is not read (Huffman,
// 64 bits per pixel, impossible masks, unknown headers), a picture that
// does not fit the destination image (refused before anything is
// decoded or changed), a picture larger than PICTURE_SCREEN_MAX_PIXELS
// for the work page, or data that is damaged or cut (rows already read are
// kept; the result is never 0 then). Every outcome except those of the BMP
// reader is also set as the runtime error number; the BMP reader (and a
// codec reading the stream inside a BMP) leaves the error number as it
// was. The palette of a BMP or of a picture of palette indices goes into
// the screen's palette, for every destination.
int32_t image_load(const std::string& name, ImageHeader* destination);

// Reads a picture held in memory, the `size` bytes at `data` (any picture
// image_load reads, as a file would hold it), into `destination` (null: the screen's
// work page). No byte past the block is read. Result: that of image_load
// for a file of these bytes, except that there is no file to open: 0
// success; 1 the call cannot be served (as for image_load), or `data` is
// null; 3 as for image_load (an empty block, size 0, is such data: it has
// no first byte). The error number and the palette follow the rules of
// image_load.
int32_t image_load_memory(const void* data, size_t size, ImageHeader* destination);

// The most pixels a picture read by a codec may have to be loaded onto the
// work page (2^26, a 64-megapixel photo); images hold at most
// IMAGE_MAX_WIDTH x IMAGE_MAX_HEIGHT.
constexpr uint64_t PICTURE_SCREEN_MAX_PIXELS = uint64_t{1} << 26;

// Why a picture file cannot be read, as far as its headers tell.
enum class ImageFileProblem {
    none,
    missing,      // the file cannot be opened
    not_picture,  // a file no reader recognises (for bmp_probe: no "BM" signature)
    not_bmp = not_picture,  // the earlier name of not_picture
    unsupported,  // a variant this library does not read (a BMP with Huffman or 64-bit rows, ...)
    damaged,      // headers that contradict themselves or the file, or a file that ends too soon
    too_large,    // rows too wide to hold, or more pixels than can be counted
};

// Reads the headers of the BMP file `name` (UTF-8) without loading it, so
// that a caller can size an image or refuse the file: its width and height
// in pixels (a top-down file's height is positive here) and, through
// `alpha` (may be null), whether the headers declare an alpha mask. Needs
// no screen. Other pictures give not_picture. A BMP holding a PNG or JPEG
// stream is damaged unless a codec of the system reads the stream as a
// picture of that format and the size the BMP's headers state.
ImageFileProblem bmp_probe(const std::string& name, int64_t* width, int64_t* height, bool* alpha = nullptr);

// Reads the headers of any picture image_load reads, without loading it and
// without a screen, so that a caller can size an image, choose a screen or
// refuse the file: its format, width and height in pixels, whether it holds
// palette indices (with the palette) and whether some pixel may be less
// than opaque. `info` is filled on success (none) and cleared otherwise,
// but for its format where the headers told it (a BMP refused for its
// variant or its damage is still format bmp).
//   BMP   format bmp; indexed for 1 to 8 bits per pixel; alpha only when
//         its headers declare an alpha mask (bit fields with an alpha
//         mask, 56-byte and larger headers); a BMP holding a PNG or JPEG
//         stream gives that stream's indexed and alpha, and is damaged
//         unless a codec reads the stream as bmp_probe says
//   dump  format dump; the size in the image header at the start of its
//         data (0 x 0 when the data is shorter), never indexed or alpha
//   other the codec's answer; format `other` for a picture the codec
//         reads under no name of PictureFormat
// Results: none; missing (cannot be opened); not_picture (no reader
// recognises the file, an empty file too); unsupported, damaged or
// too_large as image_load would find them in the headers.
ImageFileProblem picture_probe(const std::string& name, PictureInfo* info);

}  // namespace gfx
