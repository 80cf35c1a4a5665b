#include "ui/DialogSettingStorage.h"

#include "platform/text/Text.h"

namespace {

std::vector<std::u16string>& StorageCards() {
    static std::vector<std::u16string> cards;
    return cards;
}

} // namespace

const std::vector<std::u16string>* ListStorageCards(const StorageCardSearch& search) {
    auto& cards = StorageCards();
    cards.clear();
    WIN32_FIND_DATA found;
    HANDLE find = search.first(&found);
    if (find == INVALID_HANDLE_VALUE)
        return nullptr;
    // The list grows with the cards: the platform may report more than a fixed buffer holds.
    do {
        const std::u16string name(TrimBlanks(std::u16string_view(found.cFileName)));
        if (!name.empty() && (cards.empty() || cards.back() != name))
            cards.push_back(name);
    } while (search.next(find, &found));
    search.close(find);
    return &cards;
}
