// Images of the HTML control: addresses resolved against the page, "file://" images read from the
// device root, remote images fetched in the background with bounded size, count and time. Only
// images ever cause a request; nothing else the page names is fetched.
#pragma once

#include "platform/gfx/PngImage.h"
#include "platform/kernel/Types.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct HtmlImageLimits {
    size_t maxBytes = 2 * 1024 * 1024; // a bigger answer is dropped unread
    int maxPerPage = 40;               // remote images one page may ask for
    DWORD timeoutMs = 15000;           // one image, from connecting to its last byte
    int maxSide = 4096;                // decoded width and height
    size_t maxPageBytes = 128u << 20;  // decoded pictures one page may show, file pictures too
};
HtmlImageLimits GetHtmlImageLimits();
// For tests (and a device that wants other bounds).
void SetHtmlImageLimits(const HtmlImageLimits& limits);

// Threads of the picture loader now running: none once every control has closed. For tests.
int GetHtmlImageLoaderThreads();

namespace html {

// `ref` made absolute against `base` (an empty base leaves relative references as they are);
// "//host/x" takes the base's scheme, or https without one.
std::string ResolveUrl(std::string_view ref, std::string_view base);

// The host file of a "file://" address that names a device path ("file://\A\b.png",
// "file:///A/b.png", percent escapes allowed). Empty when the address is no file address, names
// no device path, holds a ".." component or a NUL, or lands outside the device root.
std::filesystem::path MapFileUrl(std::string_view url);

bool IsRemoteUrl(std::string_view url); // http:// or https://
// True when the address names a picture format this control cannot show by its extension (WebP,
// SVG, ...): such pictures are not fetched at all. PNG, JPEG and GIF are shown.
bool IsUnsupportedImageUrl(std::string_view url);

// Scheme, host, port and the rest of an http(s) address; false for anything else.
struct UrlParts {
    bool secure = false;
    std::string host;
    WORD port = 0;
    std::string path; // with the query, without the fragment; "/" at least
};
bool SplitHttpUrl(std::string_view url, UrlParts& out);

// Fetches one image over HTTP within the limits; null when it fails, is too big, too slow, or is
// not an image this control can show. Blocks: called on the loader's threads.
std::shared_ptr<PngImage> FetchImage(const std::string& url, const HtmlImageLimits& limits);
// Decodes PNG, JPEG or GIF bytes within the limits (the size in the header is checked before
// decoding).
std::shared_ptr<PngImage> DecodeImage(std::span<const BYTE> bytes, const HtmlImageLimits& limits);

// A picture scaled to the size it is drawn at: premultiplied 0xAARRGGBB, top row first.
struct ScaledPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool draft = false; // sampled, not averaged: made past a paint's budget, until one affords it

    size_t Bytes() const { return pixels.size() * sizeof(uint32_t); }
    PixelBuffer Buffer() const { return PixelBuffer::Argb(pixels.data(), width, height); }
};

// A page's pictures at the sizes they are drawn at. A copy costs what its target needs, not its
// source: a picture more than kMaxShrink times as wide or high as its target is first halved as
// often as it takes (the reduction kept, and made from a kept one where there is one), and each
// pixel of the copy averages the few pixels of the reduction it covers, each by how much of it it
// covers. Each size is made once; copies and reductions are kept within a bound of bytes, the least
// recently used going first. Making and drawing them is counted in source pixels read, charged to
// the paint in progress: once a paint has read its budget, the copies it still needs are drafts,
// four samples a pixel of the finest picture there is of them, made properly by a later paint
// that can afford it; past twice its budget, not even drafts.
class PictureScaler {
public:
    static constexpr int kMaxShrink = 4; // source pixels a copy's pixel averages, along each side
    // A picture's first reduction from its own pixels is no smaller than this (where the copy
    // allows): it is kept for the picture's other sizes, so the picture is read once, not once a size.
    static constexpr long long kFirstReductionPixels = 1 << 20;
    struct Limits {
        size_t maxBytes = 32u << 20;          // copies and reductions kept
        long long maxPaintReads = 16'000'000; // source pixels one paint may read to make them
    };
    PictureScaler() = default;
    explicit PictureScaler(const Limits& limits) : limits_(limits) {}

    // `image` at `width` × `height`: the kept copy, or one made now when the paint's budget allows
    // it, else a draft; null when the paint cannot afford a draft either (draw from Nearest).
    std::shared_ptr<const ScaledPicture> Scaled(const PngImage& image, int width, int height);
    // The finest picture kept of `image` that is no smaller than `width` × `height` (the image
    // itself at worst): what drafts are sampled from, and what a picture too big for a copy is
    // drawn from, nearest pixel.
    PixelBuffer Nearest(const PngImage& image, int width, int height);

    // A paint begins: its count of pixels read starts again.
    void BeginPaint() {
        paintReads_ = 0;
        paintMade_ = 0;
    }
    // Whether the paint in progress may read `pixels` source pixels more to make a copy or a
    // reduction: within its budget, or the first it makes (each paint makes progress).
    bool Affords(long long pixels) const {
        return paintMade_ == 0 || paintReads_ + pixels <= limits_.maxPaintReads;
    }
    // Counts `pixels` read from pictures by the paint in progress: to make copies, and to draw.
    void Charge(long long pixels) {
        paintReads_ += pixels;
        reads_ += pixels;
        worstPaintReads_ = std::max(worstPaintReads_, paintReads_);
    }
    // A new page: nothing kept is shown again.
    void Clear();

    long long PaintReads() const { return paintReads_; } // by the paint in progress, or the last
    long long WorstPaintReads() const { return worstPaintReads_; } // of the page's paints
    long long Reads() const { return reads_; }           // since the page began
    int CopiesMade() const { return copiesMade_; }       // since the page began, reductions too
    int DraftsMade() const { return draftsMade_; }       // since the page began
    size_t Bytes() const { return bytes_; }              // kept now

private:
    struct Key {
        const PngImage* image;
        bool reduction; // width and height: the halvings along each side
        int width, height;
        auto operator<=>(const Key&) const = default;
    };
    struct Kept {
        std::shared_ptr<const ScaledPicture> picture;
        std::list<Key>::iterator use;
    };
    std::shared_ptr<const ScaledPicture> Find(const Key& key);
    void Keep(const Key& key, std::shared_ptr<const ScaledPicture> picture);
    std::shared_ptr<const ScaledPicture> Draft(const PngImage& image, int width, int height);

    Limits limits_;
    std::map<Key, Kept> kept_;
    std::list<Key> uses_; // most recent first
    size_t bytes_ = 0;
    long long paintReads_ = 0;
    int paintMade_ = 0;
    long long worstPaintReads_ = 0;
    long long reads_ = 0;
    int copiesMade_ = 0;
    int draftsMade_ = 0;
};

// The images of one control. Lives on the control's thread; background results come in through
// a shared mailbox, and the control is woken by a message posted to `notify`.
class ImageStore {
public:
    ImageStore(HWND notify, UINT message);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Starts getting the image of an absolute address when it is new: a file image is read at
    // once, a remote one is queued for the loader (up to the per-page count).
    void Request(const std::string& url);
    // The image, or null while it loads or when it failed.
    const PngImage* Find(const std::string& url) const;
    // True once the image is known to be missing: not there, too big, not a picture this
    // control shows, or beyond the page's count.
    bool Failed(const std::string& url) const;
    // Takes the images that arrived since the last call; true when any did. `anyFailed` tells
    // whether one of them came to nothing.
    bool TakeArrivals(bool* anyFailed = nullptr);
    // A new page: pending loads are dropped and the per-page count starts again; images already
    // here stay for a page that shows them again.
    void NewPage();
    int PendingCount() const;

    struct Mailbox;

private:
    std::shared_ptr<void> loader_; // the process's picture loader, shared by the live controls
    HWND notify_;
    UINT message_;
    std::shared_ptr<Mailbox> mailbox_;
    // Takes the image for this page when it fits the page's budget of decoded bytes (an image
    // shown under several addresses counts once); else records the address as failed.
    void Keep(const std::string& url, std::shared_ptr<PngImage> image);

    std::map<std::string, std::shared_ptr<PngImage>> images_; // null: failed
    std::map<std::string, std::shared_ptr<PngImage>> files_;  // by host path: one file, one decode
    std::map<std::string, bool> pending_;
    std::unordered_set<const PngImage*> shownThisPage_;
    size_t bytesThisPage_ = 0;
    int requestedThisPage_ = 0;
};

} // namespace html
