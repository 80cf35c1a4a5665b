// The storage-card list of the "Save" page: none, a name reported twice in a row, and more cards
// than the platform's find buffer of ten records holds.
#include "ui/DialogSettingStorage.h"

#include "TestSupport.h"

#include "platform/files/Device.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::u16string>;

class ListStorageCardsTest : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    void Clean() {
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
        for (const auto& name : made_)
            fs::remove_all(nztest::DeviceRoot() / name, ec);
    }
    // Cards as the device configuration names them, each with its folder.
    void UseCards(const std::vector<std::string>& names) {
        std::ofstream config(GetDeviceConfigFile());
        for (const auto& name : names) {
            config << "storage-card = " << name << "\n";
            fs::create_directories(nztest::DeviceRoot() / name);
            made_.push_back(name);
        }
    }
    std::vector<std::string> made_;
};

// A search that reports the given names one after the other, as the platform's would.
StorageCardSearch Reporting(const Names& names) {
    auto at = std::make_shared<size_t>(0);
    StorageCardSearch search;
    search.first = [names, at](WIN32_FIND_DATA* data) {
        if (names.empty())
            return INVALID_HANDLE_VALUE;
        *at = 0;
        data->cFileName = names[0];
        return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5eed));
    };
    search.next = [names, at](HANDLE, WIN32_FIND_DATA* data) {
        if (++*at >= names.size())
            return FALSE;
        data->cFileName = names[*at];
        return TRUE;
    };
    search.close = [](HANDLE) { return TRUE; };
    return search;
}

TEST_F(ListStorageCardsTest, NoCardGivesNoListAndEmptiesTheOldOne) {
    UseCards({"Old Card"});
    ASSERT_NE(ListStorageCards(), nullptr);
    Clean();
    EXPECT_EQ(ListStorageCards(), nullptr);
    EXPECT_EQ(ListStorageCards(Reporting({})), nullptr);
}

// Eleven cards are one more than the platform's find buffer of ten records: every one is listed,
// in the order reported (run under the sanitizers, a write past the buffer would stop the test).
TEST_F(ListStorageCardsTest, ElevenCardsAreAllListed) {
    std::vector<std::string> names;
    Names expected;
    for (int i = 1; i <= 11; ++i) {
        names.push_back("Card" + std::to_string(i));
        expected.push_back(Utf8ToWide(names.back()));
    }
    UseCards(names);
    const Names* cards = ListStorageCards();
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(*cards, expected);
}

TEST_F(ListStorageCardsTest, NamesAreTrimmedAndRepeatsOrBlanksLeftOut) {
    const Names* cards = ListStorageCards(
        Reporting({u"  SD Card ", u"SD Card", u"", u"   ", u"Second", u"SD Card", u"Second\t"}));
    ASSERT_NE(cards, nullptr);
    // Only a repeat of the name just before is dropped, as the platform reports cards in order.
    EXPECT_EQ(*cards, (Names{u"SD Card", u"Second", u"SD Card", u"Second"}));
}

} // namespace
