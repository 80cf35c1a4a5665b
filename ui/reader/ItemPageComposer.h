// The page of one entry as the item reader shows it: a template file of the configuration folder
// ("BT_"/"WT_" theme × summary, full text or podcast page) with the entry's values put in at fixed
// element ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Item;

// Reader view modes.
constexpr int READER_SUMMARY = 0;
constexpr int READER_TEXT_ONLY = 1;

struct ItemPageRequest {
    const Item* entry = nullptr;
    std::u16string channelTitle;
    int position = 0; // in the list, from 1
    int count = 0;    // entries in the list
    int viewMode = READER_SUMMARY;
    int templateType = 0;        // GTEMPLATETYPE: 0 dark ("BT_"), 1 white ("WT_")
    std::u16string configFolder; // device path ending in "\"
    int dpi = 192;
    std::u16string fullText; // the readable text shown in text-only mode
};

// The template file name for an entry kind: empty for kinds the reader has no page for.
std::u16string ItemPageTemplateName(uint32_t kind, int viewMode, int templateType);

// The device path of the kind's icon that the page shows ("file://" goes in front).
std::u16string ItemPageIconPath(uint32_t kind, std::u16string_view configFolder, int dpi);

// The finished page. Without an entry, or when the template is missing, unreadable or has no
// "<body", the page is only "File cannot be loaded". Text values (titles, channel title, the
// enclosure address and type) are escaped; the description and the readable text are HTML, put
// in cleaned (see html::CleanEntry).
std::u16string ComposeItemPage(const ItemPageRequest& request);

// Text for HTML: & < > " and ' as character references; NUL dropped.
std::u16string EscapeHtml(std::u16string_view text);
