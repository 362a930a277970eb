// Loading picture files into an image buffer or onto the screen's work page.
//
// Two kinds of file, told apart by their first byte:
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

namespace gfx {

struct ImageHeader;

// Reads the file `name` into `destination` (null: the screen's work page).
// Result: 0 success; 1 the call cannot be served (no screen open where one
// is needed, a true-colour BMP on a screen with 1 byte per pixel); 2 the
// file cannot be opened; 3 an unrecognised first byte, a BMP variant that
// is not read (JPEG or PNG inside, Huffman, 64 bits per pixel, impossible
// masks, unknown headers), a picture that does not fit the destination
// image, or data that cannot be read (rows that are there are kept). Every
// outcome except those of the BMP reader is also set as the runtime error
// number; the BMP reader leaves the error number as it was. The palette of
// a BMP goes into the screen's palette, for every destination.
int32_t image_load(const std::string& name, ImageHeader* destination);

// Reads a picture held in memory, the `size` bytes at `data` (a BMP or a
// dump, as a file would hold them), into `destination` (null: the screen's
// work page). No byte past the block is read. Result: that of image_load
// for a file of these bytes, except that there is no file to open: 0
// success; 1 the call cannot be served (as for image_load), or `data` is
// null; 3 as for image_load (an empty block, size 0, is such data: it has
// no first byte). The error number and the palette follow the rules of
// image_load.
int32_t image_load_memory(const void* data, size_t size, ImageHeader* destination);

// Why a picture file cannot be read, as far as its headers tell.
enum class ImageFileProblem {
    none,
    missing,      // the file cannot be opened
    not_picture,  // not a picture this reader or codec reads: another kind of file
    not_bmp = not_picture,  // the earlier name, kept for programs that use it
    unsupported,  // a BMP variant this library does not read (JPEG or PNG inside, Huffman, 64-bit, ...)
    damaged,      // headers that contradict themselves or the file, or a file that ends too soon
    too_large,    // rows too wide to hold
};

// Reads the headers of the BMP file `name` without loading it, so that a
// caller can size an image or refuse the file: its width and height in
// pixels (a top-down file's height is positive here) and, through `alpha`
// (may be null), whether the headers declare an alpha mask. Needs no
// screen.
ImageFileProblem bmp_probe(const std::string& name, int64_t* width, int64_t* height, bool* alpha = nullptr);

}  // namespace gfx
