// A page's pictures at the sizes they are drawn at: a copy reads a bounded number of source pixels
// for each of its own, each size is made once and kept within a bound of bytes (the least recently
// used going first), a paint reads within its budget, and ordinary downscales look as they did.
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using html::PictureScaler;

// A picture with what photographs hold: smooth shading, hard edges, fine detail and grain.
std::unique_ptr<PngImage> PhotoLike(int width, int height) {
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    uint32_t seed = 2024;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) % 17) - 8;
            const double u = double(x) / width, v = double(y) / height;
            int r = static_cast<int>(120 + 100 * std::sin(6 * u + 2 * v));
            int g = static_cast<int>(128 + 90 * std::cos(5 * v - 3 * u));
            int b = static_cast<int>(40 + 180 * u * v);
            if ((x / 37 + y / 53) % 5 == 0) // blocks with hard edges
                r = g = b = 235;
            if (y % 9 < 2 && x > width / 2) // fine lines
                r = g = b = 20;
            auto clamp = [grain](int c) { return static_cast<uint32_t>(std::clamp(c + grain, 0, 255)); };
            px[static_cast<size_t>(y) * width + x] = 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
        }
    return PngImage::FromPixels(width, height, std::move(px));
}

std::unique_ptr<PngImage> Solid(int width, int height) {
    return PngImage::FromPixels(width, height, std::vector<uint32_t>(size_t(width) * height, 0xFF3366CCu));
}

// Each target pixel the average of every source pixel it covers: the most a copy can be true to its
// source, whatever it costs.
std::vector<uint32_t> EveryPixelAveraged(const PngImage& image, int width, int height) {
    const int sw = image.Width(), sh = image.Height();
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int x0 = int(int64_t(x) * sw / width),
                      x1 = std::max(x0 + 1, int(int64_t(x + 1) * sw / width));
            const int y0 = int(int64_t(y) * sh / height),
                      y1 = std::max(y0 + 1, int(int64_t(y + 1) * sh / height));
            uint32_t sum[4] = {}, n = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx, ++n)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (image.Pixels()[size_t(yy) * sw + xx] >> (8 * c)) & 0xFF;
            for (int c = 0; c < 4; ++c)
                out[size_t(y) * width + x] |= (sum[c] / n) << (8 * c);
        }
    return out;
}

// The exact area average: each target pixel weighs each source pixel by the part of it it covers.
std::vector<uint32_t> TrueAverage(const PngImage& image, int width, int height) {
    const int sw = image.Width(), sh = image.Height();
    // Along one side: for target pixel i, the source pixels and their shares.
    auto shares = [](int source, int target) {
        std::vector<std::vector<std::pair<int, double>>> out(target);
        for (int i = 0; i < target; ++i) {
            const double from = double(i) * source / target, to = double(i + 1) * source / target;
            for (int j = int(from); j < source && j < to; ++j)
                if (const double part = std::min<double>(j + 1, to) - std::max<double>(j, from); part > 0)
                    out[i].emplace_back(j, part / (to - from));
        }
        return out;
    };
    const auto xs = shares(sw, width), ys = shares(sh, height);
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum[4] = {};
            for (const auto& [sy, wy] : ys[y])
                for (const auto& [sx, wx] : xs[x])
                    for (int c = 0; c < 4; ++c)
                        sum[c] += wx * wy * ((image.Pixels()[size_t(sy) * sw + sx] >> (8 * c)) & 0xFF);
            for (int c = 0; c < 4; ++c)
                out[size_t(y) * width + x] |= uint32_t(std::lround(sum[c])) << (8 * c);
        }
    return out;
}

// Peak signal to noise of `a` against `b` in dB, and the largest difference of a channel.
std::pair<double, int> Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double squares = 0;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 32; c += 8) {
            const int d = int((a[i] >> c) & 0xFF) - int((b[i] >> c) & 0xFF);
            squares += d * d;
            worst = std::max(worst, std::abs(d));
        }
    const double mse = squares / (4.0 * a.size());
    return {mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse), worst};
}

PictureScaler::Limits Unlimited() {
    PictureScaler::Limits limits;
    limits.maxBytes = size_t{1} << 40;
    limits.maxPaintReads = 1LL << 60;
    return limits;
}

// 150 sizes of one 4096 x 4096 picture: the source is read about once, however many sizes are
// made, and each copy reads a few source pixels for each of its own; each size is made once.
TEST(PictureScaler, ACopyCostsWhatItsTargetNeedsNotItsSource) {
    const auto big = Solid(4096, 4096);
    PictureScaler scaler(Unlimited());
    scaler.BeginPaint();
    long long targetPixels = 0;
    for (int i = 0; i < 150; ++i) {
        const int side = 1 + 3 * i;
        ASSERT_NE(nullptr, scaler.Scaled(*big, side, side + i % 7));
        targetPixels += static_cast<long long>(side) * (side + i % 7);
    }
    const long long source = 4096LL * 4096;
    EXPECT_LE(scaler.Reads(),
              source * 4 / 3 + PictureScaler::kMaxShrink * PictureScaler::kMaxShrink * targetPixels);
    EXPECT_LE(scaler.CopiesMade(), 150 + 20) << "the sizes, and the halvings they are made from";
    // Asked again, every size is there.
    const long long reads = scaler.Reads();
    const int made = scaler.CopiesMade();
    for (int i = 0; i < 150; ++i)
        EXPECT_NE(nullptr, scaler.Scaled(*big, 1 + 3 * i, 1 + 3 * i + i % 7));
    EXPECT_EQ(reads, scaler.Reads());
    EXPECT_EQ(made, scaler.CopiesMade());
}

// A downscale by up to four along each side weighs each source pixel by how much of a target pixel
// it covers (closer to the truth than the whole pixels averaged before); a bigger one averages a
// reduction of the source, and stays as true to it as the eye can tell.
TEST(PictureScaler, OrdinaryDownscalesLookAsGoodAsBefore) {
    const auto photo = PhotoLike(1600, 1200);
    const struct {
        int width, height;
    } cases[] = {{1024, 768}, {920, 690}, {460, 345}, {400, 300}, {1600, 500},
                 {640, 200},  {300, 225}, {240, 180}, {100, 75},  {37, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PictureScaler scaler;
        scaler.BeginPaint();
        const auto copy = scaler.Scaled(*photo, c.width, c.height);
        ASSERT_NE(nullptr, copy);
        const auto truth = TrueAverage(*photo, c.width, c.height);
        const auto [psnr, worst] = Compare(copy->pixels, truth);
        const auto [before, worstBefore] = Compare(EveryPixelAveraged(*photo, c.width, c.height), truth);
        if (photo->Width() <= PictureScaler::kMaxShrink * c.width &&
            photo->Height() <= PictureScaler::kMaxShrink * c.height) {
            EXPECT_LE(worst, 1) << psnr << " dB";
            EXPECT_GE(psnr, before);
        } else {
            EXPECT_GE(psnr, 35) << "worst channel difference " << worst;
        }
    }
}

// Copies are kept within the bound of bytes; the least recently used goes first, and what is kept
// is not made again.
TEST(PictureScaler, CopiesAreKeptWithinABoundOfBytesLeastRecentlyUsedFirst) {
    const auto picture = PhotoLike(400, 400);
    PictureScaler::Limits limits = Unlimited();
    const size_t copyBytes = 100 * 100 * 4;
    limits.maxBytes = 3 * copyBytes + copyBytes / 2; // three copies of 100 x 100
    PictureScaler scaler(limits);
    scaler.BeginPaint();
    auto costOf = [&](int side) {
        const long long before = scaler.Reads();
        EXPECT_NE(nullptr, scaler.Scaled(*picture, side, 100));
        EXPECT_LE(scaler.Bytes(), limits.maxBytes);
        return scaler.Reads() - before;
    };
    EXPECT_GT(costOf(100), 0);
    EXPECT_GT(costOf(99), 0);
    EXPECT_GT(costOf(98), 0);
    EXPECT_EQ(0, costOf(100)) << "kept, and now the most recently used";
    EXPECT_GT(costOf(97), 0); // 99 goes
    EXPECT_EQ(0, costOf(100));
    EXPECT_EQ(0, costOf(98));
    EXPECT_EQ(0, costOf(97));
    EXPECT_GT(costOf(99), 0);
    // Many sizes: never more bytes than the bound.
    for (int side = 20; side < 220; ++side)
        costOf(side);
    EXPECT_LE(scaler.Bytes(), limits.maxBytes);
    EXPECT_GT(scaler.Bytes(), limits.maxBytes / 2);
}

// Once a paint has read its budget, the copies it still needs are drafts (the first copy is made
// whatever it costs: each paint makes progress), sampled from the finest reduction there is of the
// picture at four reads a pixel, up to twice the budget. The next paint makes them properly.
TEST(PictureScaler, APaintReadsWithinItsBudgetAndDraftsTheRest) {
    const auto big = Solid(2048, 2048);
    PictureScaler::Limits limits = Unlimited();
    limits.maxPaintReads = 4'000'000;
    PictureScaler scaler(limits);
    scaler.BeginPaint();
    EXPECT_EQ(big->Width(), scaler.Nearest(*big, 300, 300).width) << "nothing made yet: the source";
    const auto first = scaler.Scaled(*big, 300, 300);
    ASSERT_NE(nullptr, first);
    EXPECT_FALSE(first->draft) << "a paint's first copy is made";
    EXPECT_GT(scaler.PaintReads(), limits.maxPaintReads);
    const PixelBuffer from = scaler.Nearest(*big, 301, 301);
    EXPECT_LT(from.width, big->Width()) << "the reduction the first copy was made from";
    EXPECT_LE(from.width, PictureScaler::kMaxShrink * 301);
    long long before = scaler.PaintReads();
    const auto draft = scaler.Scaled(*big, 301, 301);
    ASSERT_NE(nullptr, draft);
    EXPECT_TRUE(draft->draft);
    EXPECT_EQ(4LL * 301 * 301, scaler.PaintReads() - before);
    EXPECT_EQ(0xFF3366CCu, draft->pixels[301 * 150 + 150]);
    before = scaler.PaintReads();
    EXPECT_EQ(draft, scaler.Scaled(*big, 301, 301)) << "drafted once in a paint";
    EXPECT_EQ(before, scaler.PaintReads());
    EXPECT_EQ(2, scaler.CopiesMade()) << "the first copy and its reduction";
    EXPECT_EQ(1, scaler.DraftsMade());
    // Past twice the budget, not even a draft.
    int drafts = 0;
    while (drafts < 1000 && scaler.Scaled(*big, 100, 100 + drafts))
        ++drafts;
    EXPECT_LT(drafts, 1000);
    EXPECT_GT(drafts, 10);
    EXPECT_LE(scaler.PaintReads(), 2 * limits.maxPaintReads);

    scaler.BeginPaint();
    EXPECT_EQ(0, scaler.PaintReads());
    const auto made = scaler.Scaled(*big, 301, 301);
    EXPECT_FALSE(made->draft);
    EXPECT_EQ(made, scaler.Scaled(*big, 301, 301)) << "in place of the draft";
}

} // namespace
