/*
 * Checks the program's built-in string table and the translation lookup layered over it.
 * LoadProgramString answers from the table alone, while LoadLocalizedString asks the installed
 * translation lookup first and takes the program's text when the lookup returns empty. The lookup
 * is process-wide state, so the fixture removes it after every test.
 */
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class StringTableTest : public ::testing::Test {
protected:
    // Installing an empty lookup drops any translation a test set, so no later test sees it.
    void TearDown() override { SetTranslationStringLookup({}); }
};

TEST_F(StringTableTest, ProgramTableAnswersItsIdsAndNothingElse) {
    EXPECT_EQ(LoadProgramString(IDS_DB_DAMAGED), u"DB damaged and cannot be auto-repaired.");
    EXPECT_EQ(LoadProgramString(IDS_INTERNET_CONNECTION), u"Internet Connection");
    EXPECT_EQ(LoadProgramString(IDS_TASK_WAITING), u"Waiting:[%d]");
    // Ids absent from the table, such as 1 and 65535, give an empty string rather than failing.
    EXPECT_TRUE(LoadProgramString(1).empty());
    EXPECT_TRUE(LoadLocalizedString(65535).empty());

    // Every entry is reachable through the lookup and none is empty.
    for (const auto& entry : GetProgramStringTable()) {
        EXPECT_FALSE(entry.text.empty()) << entry.id;
        EXPECT_EQ(LoadProgramString(entry.id), entry.text) << entry.id;
    }
}

TEST_F(StringTableTest, TranslationWinsAndFallsBackToProgramText) {
    std::set<UINT> asked;
    SetTranslationStringLookup([&](UINT id) -> std::u16string {
        asked.insert(id);
        return id == IDS_CONNECTING_ERROR ? u"Verbindungsfehler!" : u"";
    });
    EXPECT_EQ(LoadLocalizedString(IDS_CONNECTING_ERROR), u"Verbindungsfehler!");
    // A translation that lacks the id leaves the program's text.
    EXPECT_EQ(LoadLocalizedString(IDS_INTERNET_CONNECTION), u"Internet Connection");
    // The set holds exactly the two ids asked, so the lookup was consulted for both and for no
    // others.
    EXPECT_EQ(asked, (std::set<UINT>{IDS_CONNECTING_ERROR, IDS_INTERNET_CONNECTION}));

    // With the lookup removed, the same id falls back to the program table's English text.
    SetTranslationStringLookup({});
    EXPECT_EQ(LoadLocalizedString(IDS_CONNECTING_ERROR), u"Connecting error!");
}

} // namespace
