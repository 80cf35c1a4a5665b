// Images of the HTML control: addresses resolved against the page, "file://" images read from the
// device root, remote images fetched in the background with bounded size, count and time. Only
// images ever cause a request; nothing else the page names is fetched.
#pragma once

#include "platform/gfx/PngImage.h"
#include "platform/kernel/Types.h"
#include "platform/window/Window.h"

#include <atomic>
#include <filesystem>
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
