/*
 * Compares a freshly parsed channel with the stored one and strips from the parsed channel every
 * entry that is not newer than the stored last-entry time. The result code says whether anything
 * new is left.
 */
#include "runtime/RefreshFilter.h"

#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"

int RefreshFilter::Apply() {
    auto& pool = ResourcePool::GetInstance();
    auto* parsed = dynamic_cast<Channel*>(pool.GetDataByHandle(parsed_));
    const auto* stored = dynamic_cast<const Channel*>(pool.GetDataByHandle(stored_));
    if (!parsed || !stored)
        return REFRESH_FILTER_MISSING;
    // A stored pubDate of 0 never blocks. With stored 100, parsed 100 or 90 is not updated, while
    // parsed 101 goes on.
    if (parsed->GetPubDate() <= stored->GetPubDate() && stored->GetPubDate() > 0)
        return REFRESH_FILTER_NOT_UPDATED;
    if (parsed->GetChildCount() == 0)
        return REFRESH_FILTER_NOTHING_NEW;
    const int64_t storedLast = stored->GetLastEntryTime();
    // Walking backwards keeps RemoveChildAt from shifting entries not yet visited.
    for (int i = parsed->GetChildCount(); i-- > 0;) {
        const Item* entry = parsed->GetItemAt(i);
        // An entry created at 0 or before is never new: it is not later than any last-entry time.
        if (!entry || entry->GetCreateTime() <= storedLast) {
            parsed->RemoveChildAt(i);
            continue;
        }
        if (entry->GetCreateTime() > parsed->GetLastEntryTime())
            parsed->SetLastEntryTime(entry->GetCreateTime());
    }
    if (parsed->GetChildCount() == 0)
        return REFRESH_FILTER_NOTHING_NEW;
    // New entries in a feed with no pubDate are reported apart, but only when the channel already
    // has a last-entry time.
    if (parsed->GetPubDate() == 0 && storedLast > 0)
        return REFRESH_FILTER_NEW_UNDATED;
    return REFRESH_FILTER_NEW;
}
