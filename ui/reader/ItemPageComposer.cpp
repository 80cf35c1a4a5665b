#include "ui/reader/ItemPageComposer.h"

#include "platform/files/File.h"
#include "platform/html/HtmlCleaner.h"
#include "platform/html/HtmlControl.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "runtime/TextUtil.h"
#include "storage/PodItem.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Templates are small: anything bigger is not one of ours.
constexpr size_t kMaxTemplateBytes = 1024 * 1024;

bool IsPodKind(uint32_t kind) {
    return kind == KIND_POD_ITEM || kind == KIND_PLAY_ITEM;
}

bool IsNewsKind(uint32_t kind) {
    return kind == KIND_RSS_ITEM || kind == KIND_WATCH_ITEM;
}

std::u16string FormatLocalTime(int64_t stored) {
    // The stored value's low 32 bits are the seconds since 1970, read as a signed number.
    const auto seconds = static_cast<int32_t>(static_cast<uint32_t>(stored & 0xFFFFFFFF));
    const time_t local = static_cast<time_t>(UtcToLocalSeconds(seconds));
    std::tm tm{};
    if (!gmtime_r(&local, &tm))
        return {};
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0)
        return {};
    return Utf8ToWide(text);
}

// Where a value goes: just after the start tag of the element whose id attribute is `id` (the
// id in quotes, so that a style rule or a longer id naming it does not count); npos when the
// template has no such element.
size_t FindInsertPoint(std::u16string_view page, std::u16string_view id, size_t from) {
    for (size_t at = page.find(id, from); at != std::u16string_view::npos; at = page.find(id, at + 1)) {
        const size_t end = at + id.size();
        if (at == 0 || end >= page.size())
            continue;
        const char16_t open = page[at - 1], close = page[end];
        if ((open != u'"' && open != u'\'') || close != open)
            continue;
        const size_t tagEnd = page.find(u'>', end);
        if (tagEnd == std::u16string_view::npos)
            return std::u16string_view::npos;
        return tagEnd + 1;
    }
    return std::u16string_view::npos;
}

struct Insertion {
    size_t at;
    std::u16string value;
};

std::u16string BuildPage(const ItemPageRequest& r) {
    const Item& entry = *r.entry;
    const uint32_t kind = entry.GetKind();
    const std::u16string name = ItemPageTemplateName(kind, r.viewMode, r.templateType);
    if (name.empty())
        throw std::runtime_error("no template for this kind");
    std::string bytes;
    if (!CFile::ReadAllBytes(r.configFolder + u"template\\" + name, bytes) ||
        bytes.size() > kMaxTemplateBytes)
        throw std::runtime_error("template not readable");
    // The whole file is converted at once: no character is split.
    std::string_view text(bytes);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::u16string page = Utf8ToWide(text);
    const size_t body = page.find(u"<body");
    if (body == std::u16string::npos)
        throw std::runtime_error("Error template code.");

    std::vector<std::pair<std::u16string_view, std::u16string>> values;
    const bool listed = IsNewsKind(kind) || IsPodKind(kind);
    values.emplace_back(u"ES_Info01",
                        listed ? FormatW(u"%s (%d/%d)", EscapeHtml(r.channelTitle), r.position, r.count)
                               : std::u16string());
    values.emplace_back(u"ES_Icon",
                        FormatW(u"<img src=\"%s\" valign=\"middle\" width=\"24\" height=\"24\" />",
                                EscapeHtml(u"file://" + ItemPageIconPath(kind, r.configFolder, r.dpi))));
    values.emplace_back(u"ES_Title01", EscapeHtml(entry.GetTitle()));
    values.emplace_back(u"ES_Datetime", FormatLocalTime(entry.GetLastUpdateTime()));
    const bool textOnly = r.viewMode == READER_TEXT_ONLY && !IsPodKind(kind);
    values.emplace_back(u"ES_Mode",
                        u"[" + LoadLocalizedString(textOnly ? IDS_TEXT_ONLY : IDS_SUMMARY) + u"]");
    std::u16string content;
    if (r.viewMode == READER_TEXT_ONLY)
        content = r.fullText;
    else
        content =
            entry.GetDescription().empty() ? LoadLocalizedString(IDS_NO_SUMMARY) : entry.GetDescription();
    // The entry's markup goes in cleaned: nothing in it closes or restyles the page, and what it
    // costs is bounded whatever the parser makes of it. It is marked as the page's content: a page
    // past the control's work shows the entry as plain text inside the template.
    values.emplace_back(u"ES_Content01", HTML_CONTENT_BEGIN +
                                             Utf8ToWide(html::CleanEntry(WideToUtf8(content))) +
                                             HTML_CONTENT_END);
    const size_t bodyValues = values.size();
    if (IsPodKind(kind)) {
        const auto* pod = dynamic_cast<const PodItem*>(&entry);
        const std::u16string link = pod ? EscapeHtml(pod->GetEnclosureLink()) : std::u16string();
        values.emplace_back(u"ES_Enclosure_Title", LoadLocalizedString(IDS_ENCLOSURE_INFORMATION));
        values.emplace_back(u"ES_Enclosure_Link", FormatW(u"<a href=\"%s\">%s</a>", link, link));
        values.emplace_back(u"ES_Enclosure_Type", LoadLocalizedString(IDS_ENCLOSURE_FORMAT) +
                                                      EscapeHtml(pod ? pod->GetEnclosureType() : u""));
        const uint64_t length = pod ? static_cast<uint32_t>(std::max(pod->GetEnclosureLength(), 0)) : 0;
        values.emplace_back(u"ES_Enclosure_Length", FormatW(u"%s%s", LoadLocalizedString(IDS_ENCLOSURE_SIZE),
                                                            FormatByteSize(length)));
    }

    // Every place is found in the template before anything goes in, so no value (a title that
    // names an id, say) can capture another's place. Then the values go in from the back.
    std::vector<Insertion> insertions;
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t at = FindInsertPoint(page, values[i].first, i < bodyValues ? body : 0);
        if (at != std::u16string::npos)
            insertions.push_back(Insertion{at, std::move(values[i].second)});
    }
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.at > b.at; });
    for (const Insertion& ins : insertions)
        page.insert(ins.at, ins.value);
    return page;
}

} // namespace

std::u16string EscapeHtml(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        case u'\0': // the page goes to the control as a C string: the text after it would go
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string ItemPageTemplateName(uint32_t kind, int viewMode, int templateType) {
    const std::u16string prefix = templateType == 1 ? u"WT_" : u"BT_";
    if (IsNewsKind(kind))
        return prefix + (viewMode == READER_TEXT_ONLY ? u"HtmlPageFull.htm" : u"HtmlPageDesc.htm");
    if (IsPodKind(kind))
        return prefix + u"HtmlPagePodDesc.htm";
    return {};
}

std::u16string ItemPageIconPath(uint32_t kind, std::u16string_view configFolder, int dpi) {
    std::u16string icon;
    switch (kind) {
    case KIND_RSS_ITEM:
        icon = u"channel_rss_icon.png";
        break;
    case KIND_WATCH_ITEM:
        icon = u"channel_watch_icon.png";
        break;
    case KIND_POD_ITEM:
        icon = u"channel_pod_icon.png";
        break;
    case KIND_PLAY_ITEM:
        icon = u"channel_pl_icon.png";
        break;
    case KIND_LIB_ITEM:
        icon = u"channel_lib_icon.png";
        break;
    default:
        break;
    }
    const bool half = dpi == 96 || dpi == 128;
    return std::u16string(configFolder) + (half ? u"res96\\s_" : u"res192\\") + icon;
}

std::u16string ComposeItemPage(const ItemPageRequest& request) {
    if (!request.entry)
        return LoadLocalizedString(IDS_FILE_CANNOT_BE_LOADED);
    try {
        return BuildPage(request);
    } catch (...) {
        // A missing, unreadable or broken template: the page says so and nothing else.
        return LoadLocalizedString(IDS_FILE_CANNOT_BE_LOADED);
    }
}
