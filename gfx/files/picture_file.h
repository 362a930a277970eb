// The picture codecs behind image_load, image_save and picture_probe: the
// codec that reads a picture, its rows landing in an image or on the work
// page, and a picture written through the codec that writes its format.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/byte_source.h"
#include "gfx/files/image_save.h"
#include "gfx/files/picture_codec.h"

namespace gfx {

struct ImageHeader;

// Offers the picture `source` holds (standing at its start) to the codecs
// of the system in their order, each from the start. The first that
// recognises it answers: none with `*codec` and `*decoder` made (close it
// with the codec), or its problem. not_picture when none recognises it.
ImageFileProblem picture_open(ByteSource* source, uint64_t max_pixels, const PictureCodec** codec,
                              PictureDecoder** decoder, PictureInfo* info);

// Reads the picture `source` holds (standing at its start) through the
// codecs into `destination` (null: the work page), as image_load describes.
// Returns image_load's result code; sets no error number.
int32_t picture_load(ByteSource* source, ImageHeader* destination);

// The codec of the system that writes `format`; null when none does.
const PictureCodec* picture_writer(PictureFormat format);

// Writes `source` (null: the work page) as a picture of `format` to the new
// `file` through `codec`, with the options (alpha, metadata) as image_save
// describes them. Returns image_save's result code.
int32_t picture_save(std::FILE* file, ImageHeader* source, const PictureCodec* codec, PictureFormat format,
                     const SaveOptions& options);

}  // namespace gfx
