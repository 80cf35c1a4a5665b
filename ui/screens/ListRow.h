// One row of a DirectDraw list, and the builders that fill a row from the content object it stands
// for: channels, news and watch entries, podcast and playlist entries, library documents.
#pragma once

#include <cstdint>
#include <string>

class Channel;
class Item;
class PodItem;
class LibItem;

struct ListRow {
    int32_t id = 0;         // database id of the object; the command id of a popup-menu row
    std::u16string title;   // first text line
    std::u16string detail;  // date, size or counts; may be empty
    int32_t icon = -1;      // index in the list's icon strip
    int32_t stateIcon = -1; // index in "channel_status.png"
    uint32_t handle = 0;    // the object the row stands for; 0 for menu and group rows
    bool separatorAfter = false;
    bool indented = false;
    int32_t keptTail = 0; // characters at the end of the title that stay when it is cut (a count)
};

// The builders fill title, detail, icon and state icon.
void BuildChannelRow(ListRow& row, const Channel& channel);
void BuildItemRow(ListRow& row, const Item& item);
void BuildPodItemRow(ListRow& row, const PodItem& item);
void BuildLibItemRow(ListRow& row, const LibItem& item);
// Looks the row's handle up and fills the row by the object's kind (its id too). A row whose object
// is gone keeps its texts: false.
bool RefreshRowFromObject(ListRow& row);

// Data state 1..10 gives state icon 0..9; other states have none (-1).
int StateIconIndex(int32_t state);
// Seconds since 1970 UTC as local "%Y-%m-%d %H:%M:%S".
std::u16string FormatRowTime(int64_t utcSeconds);

// The group an entry's date falls in, seen at `now` (both seconds since 1970 UTC, taken as local
// calendar days): "Today", "Yesterday", a weekday of this week, "Last Week" ... "Older". Empty for
// dates up to 1 and where no group applies.
std::u16string DateGroupText(int64_t date, int64_t now);
// The group of the row's entry (its last update time) at the current time; empty for other rows.
std::u16string DateGroupText(const ListRow& row);
