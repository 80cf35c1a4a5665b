#include "platform/gfx/ImageDecode.h"

// After the device layer's headers: jpeglib.h defines TRUE and FALSE only where they are missing.
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr BYTE kJpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr BYTE kGif87Signature[] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr BYTE kGif89Signature[] = {'G', 'I', 'F', '8', '9', 'a'};

struct Signature {
    std::span<const BYTE> bytes;
    ImageFormat format;
};
constexpr Signature kSignatures[] = {
    {kPngSignature, ImageFormat::Png},
    {kJpegSignature, ImageFormat::Jpeg},
    {kGif87Signature, ImageFormat::Gif},
    {kGif89Signature, ImageFormat::Gif},
};

// A progressive picture is read once per scan: a file of endless tiny scans would keep a loader
// busy for minutes. Real photos have about ten.
constexpr int kMaxJpegScans = 100;

constexpr uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the one
// setjmp in RunJpeg. Only libjpeg's C frames and these callbacks lie between, none of which owns
// anything that needs destroying.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
};

[[noreturn]] void FailJpeg(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}

void NoteJpegMessage(j_common_ptr c, int level) {
    // libjpeg pads a file cut short with grey: it is refused rather than shown half grey.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(c->err)->truncated = true;
}

void LimitJpegScans(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans)
        FailJpeg(c);
}

// Fills `pixels` (owned by the caller, so that a jump out of libjpeg leaves no C++ object of this
// frame behind) with the picture; false on any error.
bool RunJpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, jpeg_progress_mgr& progress,
             std::span<const BYTE> bytes, int maxSide, std::vector<uint32_t>& pixels, int& width,
             int& height) {
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = FailJpeg;
    errors.mgr.emit_message = NoteJpegMessage;
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = LimitJpegScans;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || errors.truncated)
        return false;
    if (!ImageSizeAllowed(cinfo.image_width, cinfo.image_height, maxSide))
        return false;
    // CMYK comes out as CMYK and is turned into colour here; everything else libjpeg turns into
    // little-endian 0xAARRGGBB words directly.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    if (errors.truncated || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height)
        return false;
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // The CMYK row lives in libjpeg's pool, freed with the decompressor.
    JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                           JPOOL_IMAGE, static_cast<JDIMENSION>(width) * 4, 1)
                              : nullptr;
    // Adobe's CMYK files store every ink inverted.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* out =
            pixels.data() + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(width);
        if (!cmyk) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
                return false;
            continue;
        }
        if (jpeg_read_scanlines(&cinfo, cmykRow, 1) != 1)
            return false;
        const JSAMPLE* in = cmykRow[0];
        for (int x = 0; x < width; ++x, in += 4) {
            const auto ink = [&](int i) { return inverted ? uint32_t{in[i]} : 255u - in[i]; };
            const uint32_t k = ink(3);
            out[x] = Opaque(ink(0) * k / 255, ink(1) * k / 255, ink(2) * k / 255);
        }
    }
    // Every pixel has arrived: a file that lacks no more than its end marker is shown, so the rest
    // is not read.
    return !errors.truncated;
}

std::unique_ptr<PngImage> DecodeJpeg(std::span<const BYTE> bytes, int maxSide) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    const bool ok = RunJpeg(cinfo, errors, progress, bytes, maxSide, pixels, width, height);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        return nullptr;
    return PngImage::FromPixels(width, height, std::move(pixels));
}

struct GifSource {
    std::span<const BYTE> bytes;
    size_t at = 0;
};

int ReadGif(GifFileType* gif, GifByteType* buffer, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first frame, on a canvas of the logical screen (grown to hold the frame when the screen is
// smaller); what the frame does not cover stays transparent.
std::unique_ptr<PngImage> DecodeGifFrame(GifFileType* gif, int transparent, int maxSide) {
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        return nullptr;
    const uint64_t canvasWidth = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                                                    uint64_t(frame.Left) + frame.Width);
    const uint64_t canvasHeight = std::max<uint64_t>(static_cast<uint64_t>(std::max(gif->SHeight, 0)),
                                                     uint64_t(frame.Top) + frame.Height);
    if (!ImageSizeAllowed(canvasWidth, canvasHeight, maxSide))
        return nullptr;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors)
        return nullptr;
    std::vector<uint32_t> pixels(canvasWidth * canvasHeight, 0);
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    const auto readRow = [&](int y) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
            return false;
        uint32_t* out = pixels.data() + (uint64_t(frame.Top) + y) * canvasWidth + frame.Left;
        for (int x = 0; x < frame.Width; ++x) {
            const int index = line[x];
            if (index == transparent || index >= map->ColorCount)
                continue; // stays transparent
            const GifColorType& c = map->Colors[index];
            out[x] = Opaque(c.Red, c.Green, c.Blue);
        }
        return true;
    };
    if (frame.Interlace) {
        // Rows come in four passes: every eighth from 0, every eighth from 4, every fourth from 2,
        // every second from 1.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
                if (!readRow(y))
                    return nullptr;
    } else {
        for (int y = 0; y < frame.Height; ++y)
            if (!readRow(y))
                return nullptr;
    }
    return PngImage::FromPixels(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight),
                                std::move(pixels));
}

std::unique_ptr<PngImage> DecodeGif(std::span<const BYTE> bytes, int maxSide) {
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadGif, &error));
    if (!gif)
        return nullptr;
    // Only the first frame is shown; the extensions before it may name its transparent colour.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return nullptr;
            return DecodeGifFrame(gif.get(), transparent, maxSide);
        }
        if (type != EXTENSION_RECORD_TYPE)
            return nullptr; // the end, with no picture
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
            return nullptr;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        while (block)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                return nullptr;
    }
}

} // namespace

ImageFormat SniffImageFormat(std::span<const BYTE> bytes) {
    for (const Signature& s : kSignatures)
        if (bytes.size() >= s.bytes.size() && std::equal(s.bytes.begin(), s.bytes.end(), bytes.begin()))
            return s.format;
    return ImageFormat::Unknown;
}

bool CouldBeImage(std::span<const BYTE> head) {
    return std::any_of(std::begin(kSignatures), std::end(kSignatures), [&](const Signature& s) {
        const size_t n = std::min(head.size(), s.bytes.size());
        return std::equal(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(n), head.begin());
    });
}

std::unique_ptr<PngImage> DecodeImage(std::span<const BYTE> bytes, int maxSide) {
    switch (SniffImageFormat(bytes)) {
    case ImageFormat::Png:
        return PngImage::LoadBytes(bytes, maxSide);
    case ImageFormat::Jpeg:
        return DecodeJpeg(bytes, maxSide);
    case ImageFormat::Gif:
        return DecodeGif(bytes, maxSide);
    case ImageFormat::Unknown:
        break;
    }
    return nullptr;
}
