// Pictures of any format this device shows (PNG, JPEG, the first frame of a GIF), told apart by
// their first bytes and decoded into one image type.
#pragma once

#include "platform/gfx/PngImage.h"

#include <memory>
#include <span>

enum class ImageFormat { Unknown, Png, Jpeg, Gif };

// The format whose signature starts `bytes`.
ImageFormat SniffImageFormat(std::span<const BYTE> bytes);
// True while `head`, the first bytes of a file still arriving, may begin a picture DecodeImage
// reads; false as soon as it can be none.
bool CouldBeImage(std::span<const BYTE> head);

// Decodes PNG, JPEG (grey, colour and CMYK, baseline or progressive) and GIF (its first frame, with
// its transparent colour transparent). Null when the bytes are of another format, damaged or cut
// short, or the picture is wider or taller than `maxSide`: the size is checked from the header,
// before the pixels are allocated.
std::unique_ptr<PngImage> DecodeImage(std::span<const BYTE> bytes, int maxSide = kMaxImageSide);
