// Tiny JPEG and GIF pictures made in the test with the same libraries the device decodes with.
#pragma once

// Before jpeglib.h, whose TRUE and FALSE would otherwise clash with the device layer's.
#include "platform/kernel/Types.h"

#include <cstdio> // jpeglib.h needs FILE
#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace nztest {

struct JpegOptions {
    J_COLOR_SPACE space = JCS_RGB; // of `samples`: JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    bool progressive = false;
    // Grey only: a progressive file of one scan per coefficient, each sent in two halves (127 scans).
    bool everyCoefficientAlone = false;
    bool adobeMarker = true; // CMYK only: Adobe's marker, which means inverted inks
};

// `samples` holds width*height pixels of 1, 3 or 4 components, top row first.
inline std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& samples,
                              const JpegOptions& options = {}) {
    const int components = options.space == JCS_GRAYSCALE ? 1 : options.space == JCS_CMYK ? 4 : 3;
    if (samples.size() != static_cast<size_t>(width) * height * components)
        throw std::invalid_argument("EncodeJpeg: wrong sample count");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = options.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (options.space == JCS_CMYK)
        cinfo.write_Adobe_marker = options.adobeMarker;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    std::vector<jpeg_scan_info> scans;
    if (options.everyCoefficientAlone) {
        scans.push_back({1, {0}, 0, 0, 0, 0});
        for (int k = 1; k < 64; ++k)
            scans.push_back({1, {0}, k, k, 0, 1});
        for (int k = 1; k < 64; ++k)
            scans.push_back({1, {0}, k, k, 1, 0});
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                            static_cast<size_t>(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// A picture of one RGB colour.
inline std::string SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), {r, g, b});
    return EncodeJpeg(width, height, samples);
}

struct GifSpec {
    int screenWidth = 0, screenHeight = 0; // the logical screen; 0: the frame's size
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    int transparent = -1;          // palette index, or -1 for no graphics control block
    std::vector<uint32_t> palette; // 0xRRGGBB, a power of two in count
    std::vector<uint8_t> indices;  // width*height, top row first
};

// One frame; with `secondFrame`, a second one of all index 0 follows (it must never be shown).
inline std::string EncodeGif(const GifSpec& spec, bool secondFrame = false) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* bytes, int n) {
            static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(bytes), n);
            return n;
        },
        &error);
    if (!gif)
        throw std::runtime_error("EncodeGif: cannot open");
    std::vector<GifColorType> colors;
    for (uint32_t c : spec.palette)
        colors.push_back(GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    const bool withControl = spec.transparent >= 0;
    EGifSetGifVersion(gif, withControl);
    const int sw = spec.screenWidth ? spec.screenWidth : spec.width;
    const int sh = spec.screenHeight ? spec.screenHeight : spec.height;
    bool ok = EGifPutScreenDesc(gif, sw, sh, 8, 0, map) == GIF_OK;
    const auto putFrame = [&](const std::vector<uint8_t>& indices) {
        if (withControl) {
            GraphicsControlBlock gcb{};
            gcb.TransparentColor = spec.transparent;
            GifByteType ext[4];
            const size_t len = EGifGCBToExtension(&gcb, ext);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlace,
                                    nullptr) == GIF_OK;
        // An interlaced frame is written in its four passes.
        std::vector<int> rows;
        if (spec.interlace) {
            for (int y = 0; y < spec.height; y += 8)
                rows.push_back(y);
            for (int y = 4; y < spec.height; y += 8)
                rows.push_back(y);
            for (int y = 2; y < spec.height; y += 4)
                rows.push_back(y);
            for (int y = 1; y < spec.height; y += 2)
                rows.push_back(y);
        } else {
            for (int y = 0; y < spec.height; ++y)
                rows.push_back(y);
        }
        for (int y : rows) {
            std::vector<GifPixelType> line(indices.begin() + y * spec.width,
                                           indices.begin() + (y + 1) * spec.width);
            ok = ok && EGifPutLine(gif, line.data(), spec.width) == GIF_OK;
        }
    };
    putFrame(spec.indices);
    if (secondFrame)
        putFrame(std::vector<uint8_t>(spec.indices.size(), 0));
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok)
        throw std::runtime_error("EncodeGif: cannot write");
    return out;
}

} // namespace nztest
