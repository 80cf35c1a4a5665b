#include "platform/html/HtmlImages.h"

#include "platform/files/Device.h"
#include "platform/gfx/ImageDecode.h"
#include "platform/net/Internet.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <thread>

namespace {

std::mutex g_limitsMutex;
HtmlImageLimits g_limits;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string_view SchemeOf(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return url.substr(0, colon);
}

// The loader: two threads that fetch queued images for every control of the process. The controls
// own it: the first one makes it, and when the last one goes it stops, giving up the fetches in
// progress, and its threads end; whatever is still running at the program's end is stopped
// before the libraries it uses are cleaned up. A control never waits for a picture; it drops its
// mailbox when it goes, and the results of a dropped mailbox are thrown away.
class Loader {
public:
    static std::shared_ptr<Loader> Acquire();
    ~Loader() { Stop(); }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void Queue(std::string url, std::weak_ptr<html::ImageStore::Mailbox> box);
    // Ends the fetches in progress and joins the threads; nothing is queued afterwards.
    void Stop();
    int Threads() {
        std::lock_guard lock(mu_);
        return static_cast<int>(threads_.size());
    }

private:
    Loader() = default;
    void Run();

    struct Job {
        std::string url;
        std::weak_ptr<html::ImageStore::Mailbox> box;
    };
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

std::mutex g_loaderMutex;
std::weak_ptr<Loader> g_loader; // the live controls hold it

void StopLoaderAtExit() {
    std::shared_ptr<Loader> loader;
    {
        std::lock_guard lock(g_loaderMutex);
        loader = g_loader.lock();
    }
    if (loader)
        loader->Stop();
}

std::shared_ptr<Loader> Loader::Acquire() {
    std::lock_guard lock(g_loaderMutex);
    if (auto loader = g_loader.lock())
        return loader;
    static std::once_flag once;
    std::call_once(once, [] {
        // The network library starts up here, on the owner's thread, before any fetch: its
        // clean-up at the program's end is then registered before the loader's stop, which
        // therefore runs first.
        if (HINTERNET session = InternetOpenW(u"Nuvra", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0))
            InternetCloseHandle(session);
        std::atexit(&StopLoaderAtExit);
    });
    std::shared_ptr<Loader> loader(new Loader());
    g_loader = loader;
    return loader;
}

} // namespace

HtmlImageLimits GetHtmlImageLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void SetHtmlImageLimits(const HtmlImageLimits& limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

namespace html {

struct ImageStore::Mailbox {
    std::mutex mu;
    HWND notify = nullptr;
    UINT message = 0;
    bool wakePosted = false;
    // Once a picture did not fit the page's budget, the page's other pictures are not fetched.
    std::atomic<bool> full{false};
    std::vector<std::pair<std::string, std::shared_ptr<PngImage>>> arrived;

    void Deliver(std::string url, std::shared_ptr<PngImage> image) {
        bool post = false;
        {
            std::lock_guard lock(mu);
            arrived.emplace_back(std::move(url), std::move(image));
            post = !wakePosted;
            wakePosted = true;
        }
        if (post)
            PostMessage(notify, message, 0, 0);
    }
};

bool IsRemoteUrl(std::string_view url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool IsUnsupportedImageUrl(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::string_view kOthers[] = {"webp", "svg",  "svgz", "bmp", "ico",
                                                   "tif",  "tiff", "avif", "heic"};
    return std::find(std::begin(kOthers), std::end(kOthers), ext) != std::end(kOthers);
}

std::string ResolveUrl(std::string_view ref, std::string_view base) {
    // Blanks around an address in an attribute are not part of it.
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front())))
        ref.remove_prefix(1);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back())))
        ref.remove_suffix(1);
    if (!SchemeOf(ref).empty())
        return std::string(ref);
    if (ref.starts_with("//")) {
        const std::string_view scheme = SchemeOf(base);
        return (scheme.empty() ? std::string("https") : std::string(scheme)) + ":" + std::string(ref);
    }
    if (base.empty() || SchemeOf(base).empty())
        return std::string(ref);
    const std::string_view scheme = SchemeOf(base);
    std::string_view rest = base.substr(scheme.size() + 1);
    std::string origin = std::string(scheme) + ":";
    if (rest.starts_with("//")) {
        const size_t end = rest.find_first_of("/?#", 2);
        origin += std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (ref.starts_with("/"))
        return origin + std::string(ref);
    std::string_view dir = rest.substr(0, rest.find_first_of("?#"));
    if (ref.starts_with("?") || ref.empty())
        return origin + std::string(dir) + std::string(ref);
    if (ref.starts_with("#"))
        return origin + std::string(rest.substr(0, rest.find('#'))) + std::string(ref);
    dir = dir.substr(0, dir.rfind('/') == std::string_view::npos ? 0 : dir.rfind('/') + 1);
    std::string path = std::string(dir.empty() ? "/" : dir) + std::string(ref);
    // Remove "." and ".." segments of the joined path.
    std::vector<std::string> parts;
    const size_t query = path.find_first_of("?#");
    const std::string tail = query == std::string::npos ? "" : path.substr(query);
    const std::string segs = path.substr(0, query);
    size_t start = 1;
    while (start <= segs.size()) {
        size_t slash = segs.find('/', start);
        if (slash == std::string::npos)
            slash = segs.size();
        const std::string seg = segs.substr(start, slash - start);
        const bool last = slash == segs.size();
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
            if (last)
                parts.emplace_back();
        } else if (seg == ".") {
            if (last)
                parts.emplace_back();
        } else {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string joined;
    for (const auto& p : parts)
        joined += "/" + p;
    return origin + (joined.empty() ? "/" : joined) + tail;
}

std::filesystem::path MapFileUrl(std::string_view url) {
    if (!StartsWithNoCase(url, "file:"))
        return {};
    std::string path = PercentDecode(url.substr(5));
    // "file://\A\b", "file:///A/b" and "file:/A/b" all name the device path "\A\b".
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\'))
        ++skip;
    path = path.substr(skip);
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    // Every component is looked at: ".." never climbs, even where the file layer would stop it.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (std::string_view(path).substr(start, end - start) == "..")
            return {};
        start = end + 1;
    }
    std::u16string device = u"\\" + Utf8ToWide(path);
    std::replace(device.begin(), device.end(), u'/', u'\\');
    const std::filesystem::path host = DevicePathToHost(device);
    if (host.empty())
        return {};
    // A link inside the device root must not lead out of it either.
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(GetDeviceRoot(), ec);
    const auto real = std::filesystem::weakly_canonical(host, ec);
    if (ec)
        return {};
    const auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return {};
    return real;
}

bool SplitHttpUrl(std::string_view url, UrlParts& out) {
    out = UrlParts{};
    std::string_view rest;
    if (StartsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (StartsWithNoCase(url, "https://")) {
        rest = url.substr(8);
        out.secure = true;
    } else {
        return false;
    }
    rest = rest.substr(0, rest.find('#'));
    const size_t pathAt = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, pathAt);
    out.path = pathAt == std::string_view::npos ? "/" : std::string(rest.substr(pathAt));
    if (out.path.front() == '?')
        out.path.insert(0, "/");
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1); // credentials in an image address are not sent
    out.port = out.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    std::string_view host = authority;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (authority.starts_with(":"))
            authority = authority.substr(1);
        else
            authority = {};
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        authority = authority.substr(colon + 1);
    } else {
        authority = {};
    }
    if (!authority.empty()) {
        int port = 0;
        for (char c : authority) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            port = port * 10 + (c - '0');
            if (port > 65535)
                return false;
        }
        if (port == 0)
            return false;
        out.port = static_cast<WORD>(port);
    }
    out.host = std::string(host);
    return !out.host.empty();
}

std::shared_ptr<PngImage> DecodeImage(std::span<const BYTE> bytes, const HtmlImageLimits& limits) {
    return std::shared_ptr<PngImage>(::DecodeImage(bytes, limits.maxSide));
}

std::shared_ptr<PngImage> FetchImage(const std::string& url, const HtmlImageLimits& limits) {
    UrlParts parts;
    if (!SplitHttpUrl(url, parts))
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    auto closer = [](HINTERNET h) {
        if (h)
            InternetCloseHandle(h);
    };
    std::unique_ptr<void, decltype(closer)> session(
        InternetOpenW(u"Nuvra", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), closer);
    if (!session)
        return nullptr;
    const DWORD timeout = limits.timeoutMs;
    InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    const std::u16string host = Utf8ToWide(parts.host);
    std::unique_ptr<void, decltype(closer)> connection(InternetConnectW(session.get(), host.c_str(),
                                                                        parts.port, nullptr, nullptr,
                                                                        INTERNET_SERVICE_HTTP, 0, 0),
                                                       closer);
    if (!connection)
        return nullptr;
    const std::u16string path = Utf8ToWide(parts.path);
    const DWORD flags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (parts.secure ? INTERNET_FLAG_SECURE : 0);
    std::unique_ptr<void, decltype(closer)> request(
        HttpOpenRequestW(connection.get(), u"GET", path.c_str(), nullptr, nullptr, nullptr, flags, 0),
        closer);
    if (!request || !HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0))
        return nullptr;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status != 200)
        return nullptr;
    DWORD length = 0;
    size = sizeof length;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                       nullptr) &&
        length > limits.maxBytes)
        return nullptr;
    std::vector<BYTE> body;
    BYTE chunk[16384];
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        DWORD read = 0;
        if (!InternetReadFile(request.get(), chunk, sizeof chunk, &read))
            return nullptr;
        if (read == 0)
            break;
        if (body.size() + read > limits.maxBytes)
            return nullptr;
        body.insert(body.end(), chunk, chunk + read);
        // Anything but a picture this control shows is given up after its first bytes.
        if (!CouldBeImage(body))
            return nullptr;
    }
    return DecodeImage(body, limits);
}

ImageStore::ImageStore(HWND notify, UINT message)
    : loader_(Loader::Acquire()), notify_(notify), message_(message), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->notify = notify;
    mailbox_->message = message;
}

ImageStore::~ImageStore() = default;

namespace {

size_t DecodedBytes(const PngImage& image) {
    return static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()) * 4;
}

} // namespace

void ImageStore::Keep(const std::string& url, std::shared_ptr<PngImage> image) {
    if (image && !shownThisPage_.contains(image.get())) {
        const size_t bytes = DecodedBytes(*image);
        if (bytesThisPage_ + bytes > GetHtmlImageLimits().maxPageBytes) {
            image.reset();
            mailbox_->full = true;
        } else {
            bytesThisPage_ += bytes;
            shownThisPage_.insert(image.get());
        }
    }
    images_[url] = std::move(image);
}

void ImageStore::Request(const std::string& url) {
    if (pending_.contains(url))
        return;
    if (auto it = images_.find(url); it != images_.end()) {
        // Kept from an earlier page: it counts against this page's budget too.
        if (it->second && !shownThisPage_.contains(it->second.get()))
            Keep(url, it->second);
        return;
    }
    if (StartsWithNoCase(url, "file:")) {
        const std::filesystem::path file = MapFileUrl(url);
        if (file.empty()) {
            images_[url] = nullptr;
            return;
        }
        // Every spelling of one file's address shares one decoded picture.
        auto known = files_.find(file.string());
        if (known == files_.end()) {
            std::shared_ptr<PngImage> image;
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            const HtmlImageLimits limits = GetHtmlImageLimits();
            if (!ec && size <= limits.maxBytes) {
                std::ifstream in(file, std::ios::binary);
                std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                image = DecodeImage(bytes, limits);
            }
            known = files_.emplace(file.string(), std::move(image)).first;
        }
        Keep(url, known->second);
        return;
    }
    if (!IsRemoteUrl(url) || IsUnsupportedImageUrl(url) ||
        requestedThisPage_ >= GetHtmlImageLimits().maxPerPage) {
        images_[url] = nullptr;
        return;
    }
    ++requestedThisPage_;
    pending_[url] = true;
    static_cast<Loader*>(loader_.get())->Queue(url, mailbox_);
}

const PngImage* ImageStore::Find(const std::string& url) const {
    auto it = images_.find(url);
    return it == images_.end() ? nullptr : it->second.get();
}

bool ImageStore::Failed(const std::string& url) const {
    auto it = images_.find(url);
    return it != images_.end() && !it->second;
}

bool ImageStore::TakeArrivals(bool* anyFailed) {
    std::vector<std::pair<std::string, std::shared_ptr<PngImage>>> arrived;
    {
        std::lock_guard lock(mailbox_->mu);
        arrived.swap(mailbox_->arrived);
        mailbox_->wakePosted = false;
    }
    if (anyFailed)
        *anyFailed = false;
    for (auto& [url, image] : arrived) {
        pending_.erase(url);
        Keep(url, std::move(image));
        // Not to be had, or over the page's budget.
        if (anyFailed && !images_[url])
            *anyFailed = true;
    }
    return !arrived.empty();
}

void ImageStore::NewPage() {
    // The loader holds only a weak link to the old mailbox: its remaining work is dropped.
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->notify = notify_;
    mailbox_->message = message_;
    for (const auto& [url, unused] : pending_)
        images_.erase(url);
    pending_.clear();
    requestedThisPage_ = 0;
    // Pictures stay for a page that shows them again, up to a quarter of a page's budget and a
    // few MB: the next page must have its whole budget, and what a page made goes with it.
    constexpr size_t kKeptBytes = 4u << 20;
    const size_t keep = std::min(GetHtmlImageLimits().maxPageBytes / 4, kKeptBytes);
    std::map<const PngImage*, bool> kept;
    size_t bytes = 0;
    for (auto it = images_.begin(); it != images_.end();) {
        const PngImage* image = it->second.get();
        if (image && !kept.contains(image)) {
            bytes += DecodedBytes(*image);
            kept[image] = true;
        }
        if (image && bytes > keep)
            it = images_.erase(it);
        else
            ++it;
    }
    files_.clear();
    shownThisPage_.clear();
    bytesThisPage_ = 0;
}

namespace {

struct Pixels {
    const uint32_t* data;
    int width, height;
};

Pixels PixelsOf(const PngImage& image) {
    return {image.Pixels().data(), image.Width(), image.Height()};
}

Pixels PixelsOf(const ScaledPicture& picture) {
    return {picture.pixels.data(), picture.width, picture.height};
}

// Along one side, for each target pixel: the first source pixel it covers and the share of each
// one from there (of 1 << kShareBits), by how much of it the target pixel covers.
constexpr int kShareBits = 12;
struct Shares {
    std::vector<int> first; // of each target pixel
    std::vector<int> start; // of each target pixel's shares in `shares`, and their end
    std::vector<uint32_t> shares;
};

Shares SharesOf(int source, int target) {
    Shares s;
    s.first.resize(target);
    s.start.resize(target + 1);
    // In units of 1 / (source * target) of a source pixel: source pixel j spans
    // [j * target, (j + 1) * target), target pixel i spans [i * source, (i + 1) * source).
    for (int i = 0; i < target; ++i) {
        const int64_t from = int64_t{i} * source, to = from + source;
        s.first[i] = static_cast<int>(from / target);
        s.start[i] = static_cast<int>(s.shares.size());
        int64_t covered = 0;
        uint32_t given = 0;
        for (int64_t j = from / target; j * target < to; ++j) {
            covered += std::min((j + 1) * target, to) - std::max(j * target, from);
            const auto upTo = static_cast<uint32_t>((covered << kShareBits) / source);
            s.shares.push_back(upTo - given);
            given = upTo;
        }
    }
    s.start[target] = static_cast<int>(s.shares.size());
    return s;
}

// The source pixels an area average of `src` into `target` reads: the source rows each row of it
// covers, whole.
long long AverageReads(int sourceWidth, int sourceHeight, int targetHeight) {
    long long rows = 0;
    for (int i = 0; i < targetHeight; ++i) {
        const int64_t from = int64_t{i} * sourceHeight, to = from + sourceHeight;
        rows += (to + targetHeight - 1) / targetHeight - from / targetHeight;
    }
    return rows * sourceWidth;
}

// Each pixel of `out` the average of the source pixels it covers, each weighed by how much of it
// it covers: the covered rows summed into one, then the covered pixels of that. A row's sums keep
// two channels to a 64-bit word (255 << kShareBits fits a half).
void AreaAverage(const Pixels& src, ScaledPicture& out) {
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    const Shares xs = SharesOf(src.width, out.width), ys = SharesOf(src.height, out.height);
    std::vector<uint64_t> row(static_cast<size_t>(src.width) * 2); // blue and red, green and alpha
    for (int y = 0; y < out.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int k = ys.start[y]; k < ys.start[y + 1]; ++k) {
            const uint64_t share = ys.shares[k];
            const uint32_t* line =
                src.data + static_cast<size_t>(ys.first[y] + (k - ys.start[y])) * src.width;
            for (int x = 0; x < src.width; ++x) {
                const uint32_t p = line[x];
                row[2 * static_cast<size_t>(x)] += ((p & 0xFF) | (uint64_t{p & 0xFF0000} << 16)) * share;
                row[2 * static_cast<size_t>(x) + 1] +=
                    (((p >> 8) & 0xFF) | (uint64_t{p >> 24} << 32)) * share;
            }
        }
        for (int x = 0; x < out.width; ++x) {
            uint64_t sum[4] = {}; // blue, red, green, alpha
            for (int k = xs.start[x]; k < xs.start[x + 1]; ++k) {
                const size_t at = 2 * static_cast<size_t>(xs.first[x] + (k - xs.start[x]));
                const uint64_t share = xs.shares[k];
                sum[0] += (row[at] & 0xFFFFFFFF) * share;
                sum[1] += (row[at] >> 32) * share;
                sum[2] += (row[at + 1] & 0xFFFFFFFF) * share;
                sum[3] += (row[at + 1] >> 32) * share;
            }
            auto channel = [](uint64_t v) {
                return static_cast<uint32_t>(
                    std::min<uint64_t>(255, (v + (uint64_t{1} << (2 * kShareBits - 1))) >> (2 * kShareBits)));
            };
            out.pixels[static_cast<size_t>(y) * out.width + x] =
                channel(sum[3]) << 24 | channel(sum[1]) << 16 | channel(sum[2]) << 8 | channel(sum[0]);
        }
    }
}

// Enlarging (every picture on the 192-DPI screen): bilinear, so edges stay smooth.
void Bilinear(const Pixels& src, ScaledPicture& out) {
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    const int sw = src.width, sh = src.height;
    auto channel = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
    for (int y = 0; y < out.height; ++y) {
        const double fy = std::max(0.0, (y + 0.5) * sh / out.height - 0.5);
        const int y0 = std::min(static_cast<int>(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const int wy = static_cast<int>((fy - y0) * 256);
        for (int x = 0; x < out.width; ++x) {
            const double fx = std::max(0.0, (x + 0.5) * sw / out.width - 0.5);
            const int x0 = std::min(static_cast<int>(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const int wx = static_cast<int>((fx - x0) * 256);
            const uint32_t p00 = src.data[static_cast<size_t>(y0) * sw + x0],
                           p01 = src.data[static_cast<size_t>(y0) * sw + x1];
            const uint32_t p10 = src.data[static_cast<size_t>(y1) * sw + x0],
                           p11 = src.data[static_cast<size_t>(y1) * sw + x1];
            uint32_t v = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int top = channel(p00, shift) * (256 - wx) + channel(p01, shift) * wx;
                const int bottom = channel(p10, shift) * (256 - wx) + channel(p11, shift) * wx;
                const int c = (top * (256 - wy) + bottom * wy + (1 << 15)) >> 16;
                v |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
            }
            out.pixels[static_cast<size_t>(y) * out.width + x] = v;
        }
    }
}

// The size of `side` pixels halved `halves` times (a last odd pixel stays one).
int Halved(int side, int halves) {
    return static_cast<int>((static_cast<int64_t>(side) + (int64_t{1} << halves) - 1) >> halves);
}

// The halvings along one side that leave at most kMaxShrink source pixels to each target pixel.
int HalvingsFor(int source, int target) {
    int halves = 0;
    while (Halved(source, halves) > static_cast<int64_t>(PictureScaler::kMaxShrink) * target)
        ++halves;
    return halves;
}

} // namespace

std::shared_ptr<const ScaledPicture> PictureScaler::Find(const Key& key) {
    auto it = kept_.find(key);
    if (it == kept_.end())
        return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.picture;
}

void PictureScaler::Keep(const Key& key, std::shared_ptr<const ScaledPicture> picture) {
    if (picture->draft) {
        ++draftsMade_;
    } else {
        ++copiesMade_;
        ++paintMade_;
    }
    if (auto it = kept_.find(key); it != kept_.end()) { // a draft, made properly now
        bytes_ -= it->second.picture->Bytes();
        uses_.erase(it->second.use);
        kept_.erase(it);
    }
    const size_t bytes = picture->Bytes();
    if (bytes > limits_.maxBytes)
        return; // drawn once, from the caller's hands
    while (bytes_ + bytes > limits_.maxBytes && !uses_.empty()) {
        auto last = kept_.find(uses_.back());
        bytes_ -= last->second.picture->Bytes();
        kept_.erase(last);
        uses_.pop_back();
    }
    uses_.push_front(key);
    kept_.emplace(key, Kept{std::move(picture), uses_.begin()});
    bytes_ += bytes;
}

std::shared_ptr<const ScaledPicture> PictureScaler::Scaled(const PngImage& image, int width, int height) {
    if (width <= 0 || height <= 0 || image.Width() <= 0 || image.Height() <= 0)
        return nullptr;
    const Key key{&image, false, width, height};
    std::shared_ptr<const ScaledPicture> draft = Find(key);
    if (draft && !draft->draft)
        return draft;
    // Past the paint's budget: the draft made before, or one made now.
    auto unaffordable = [&] { return draft ? draft : Draft(image, width, height); };
    if (width >= image.Width() && height >= image.Height()) {
        const long long reads = 4LL * width * height; // the four neighbours of each pixel
        if (!Affords(reads))
            return unaffordable();
        Charge(reads);
        auto made = std::make_shared<ScaledPicture>();
        made->width = width;
        made->height = height;
        Bilinear(PixelsOf(image), *made);
        Keep(key, made);
        return made;
    }
    // What the copy averages: the image halved until no more than kMaxShrink of its pixels go to
    // one of the copy's along each side. That reduction is made from the smallest reduction kept
    // that it can be made from; from the image itself, by way of a first reduction of about a
    // megapixel, which is kept for the picture's other sizes: the image is read once, not once for
    // each size. The whole cost is known before anything is made.
    const int halvesX = HalvingsFor(image.Width(), width), halvesY = HalvingsFor(image.Height(), height);
    struct Step {
        int halvesX, halvesY, width, height;
    };
    std::vector<Step> steps;
    std::shared_ptr<const ScaledPicture> from;
    if (halvesX > 0 || halvesY > 0) {
        from = Find(Key{&image, true, halvesX, halvesY});
        if (!from) {
            int fromX = 0, fromY = 0;
            for (auto it = kept_.lower_bound(Key{&image, true, 0, 0});
                 it != kept_.end() && it->first.image == &image && it->first.reduction; ++it) {
                const Key& k = it->first;
                if (k.width <= halvesX && k.height <= halvesY &&
                    (!from || it->second.picture->pixels.size() < from->pixels.size())) {
                    from = it->second.picture;
                    fromX = k.width;
                    fromY = k.height;
                }
            }
            if (from) {
                Find(Key{&image, true, fromX, fromY}); // just used
            } else {
                int baseX = 0, baseY = 0;
                while (static_cast<int64_t>(Halved(image.Width(), baseX)) * Halved(image.Height(), baseY) >
                           kFirstReductionPixels &&
                       (baseX < halvesX || baseY < halvesY)) {
                    baseX += baseX < halvesX;
                    baseY += baseY < halvesY;
                }
                if (baseX != halvesX || baseY != halvesY)
                    steps.push_back(
                        {baseX, baseY, Halved(image.Width(), baseX), Halved(image.Height(), baseY)});
            }
            steps.push_back(
                {halvesX, halvesY, Halved(image.Width(), halvesX), Halved(image.Height(), halvesY)});
        }
    }
    Pixels source = from ? PixelsOf(*from) : PixelsOf(image);
    long long reads = 0;
    int w = source.width, h = source.height;
    for (const Step& step : steps) {
        reads += AverageReads(w, h, step.height);
        w = step.width;
        h = step.height;
    }
    reads += AverageReads(w, h, height);
    if (!Affords(reads))
        return unaffordable();
    Charge(reads);
    for (const Step& step : steps) {
        auto reduction = std::make_shared<ScaledPicture>();
        reduction->width = step.width;
        reduction->height = step.height;
        AreaAverage(source, *reduction);
        Keep(Key{&image, true, step.halvesX, step.halvesY}, reduction);
        from = std::move(reduction);
        source = PixelsOf(*from);
    }
    auto made = std::make_shared<ScaledPicture>();
    made->width = width;
    made->height = height;
    AreaAverage(source, *made);
    Keep(key, made);
    return made;
}

std::shared_ptr<const ScaledPicture> PictureScaler::Draft(const PngImage& image, int width, int height) {
    // Two by two samples of each pixel's area in the finest picture there is of it.
    const long long reads = 4LL * width * height;
    if (paintReads_ + reads > 2 * limits_.maxPaintReads)
        return nullptr;
    Charge(reads);
    const PixelBuffer from = Nearest(image, width, height);
    auto made = std::make_shared<ScaledPicture>();
    made->width = width;
    made->height = height;
    made->draft = true;
    made->pixels.resize(static_cast<size_t>(width) * height);
    std::vector<int> xs(2 * static_cast<size_t>(width));
    for (int x = 0; x < 2 * width; ++x)
        xs[x] = static_cast<int>(
            std::min<int64_t>(from.width - 1, (int64_t{2} * x + 1) * from.width / (4 * width)));
    for (int y = 0; y < height; ++y) {
        const uint32_t* rows[2];
        for (int k = 0; k < 2; ++k)
            rows[k] = reinterpret_cast<const uint32_t*>(from.Row(static_cast<int>(std::min<int64_t>(
                from.height - 1, (int64_t{4} * y + 2 * k + 1) * from.height / (4 * height)))));
        for (int x = 0; x < width; ++x) {
            uint32_t sum[4] = {};
            for (const uint32_t* row : rows)
                for (int k = 0; k < 2; ++k) {
                    const uint32_t p = row[xs[2 * static_cast<size_t>(x) + k]];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xFF;
                }
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                v |= ((sum[c] + 2) / 4) << (8 * c);
            made->pixels[static_cast<size_t>(y) * width + x] = v;
        }
    }
    Keep(Key{&image, false, width, height}, made);
    return made;
}

PixelBuffer PictureScaler::Nearest(const PngImage& image, int width, int height) {
    const ScaledPicture* best = nullptr;
    for (auto it = kept_.lower_bound(Key{&image, true, 0, 0});
         it != kept_.end() && it->first.image == &image && it->first.reduction; ++it) {
        const ScaledPicture& p = *it->second.picture;
        if (p.width >= width && p.height >= height && (!best || p.pixels.size() < best->pixels.size()))
            best = &p;
    }
    return best ? best->Buffer() : image.Buffer();
}

void PictureScaler::Clear() {
    kept_.clear();
    uses_.clear();
    bytes_ = 0;
    paintReads_ = reads_ = worstPaintReads_ = 0;
    paintMade_ = copiesMade_ = draftsMade_ = 0;
}

int ImageStore::PendingCount() const {
    return static_cast<int>(pending_.size());
}

} // namespace html

namespace {

void Loader::Queue(std::string url, std::weak_ptr<html::ImageStore::Mailbox> box) {
    {
        std::lock_guard lock(mu_);
        if (stop_)
            return;
        jobs_.push_back(Job{std::move(url), std::move(box)});
        if (threads_.size() < 2)
            threads_.emplace_back([this] { Run(); });
    }
    cv_.notify_one();
}

void Loader::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        jobs_.clear();
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

void Loader::Run() {
    SetInternetThreadCancelFlag(&stop_);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (job.box.expired())
            continue; // its page is gone
        std::shared_ptr<PngImage> image;
        if (auto box = job.box.lock(); box && !box->full)
            image = html::FetchImage(job.url, GetHtmlImageLimits());
        if (stop_)
            return;
        if (auto box = job.box.lock())
            box->Deliver(std::move(job.url), std::move(image));
    }
}

} // namespace

int GetHtmlImageLoaderThreads() {
    std::shared_ptr<Loader> loader;
    {
        std::lock_guard lock(g_loaderMutex);
        loader = g_loader.lock();
    }
    return loader ? loader->Threads() : 0;
}
