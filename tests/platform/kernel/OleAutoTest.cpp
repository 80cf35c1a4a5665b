// BSTR, VARIANT and byte SAFEARRAY semantics the SQLite layer relies on.
#include "platform/kernel/OleAuto.h"

#include <gtest/gtest.h>

namespace {

// Three units with a zero in the middle: the length stays 3, the byte length is 3×2 = 6, and one
// more zero follows at index 3.
TEST(OleAutoTest, BstrKeepsItsLengthAndEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0); // terminated
    EXPECT_EQ(std::u16string(s, 3), std::u16string(text, 3));
    SysFreeString(s);

    BSTR hello = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(hello), 5u);
    SysFreeString(hello);
    // Null is accepted throughout: allocating from null gives null, its length is 0 and freeing it
    // does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(OleAutoTest, CopiesAreDeepAndEmptyCarriesItsValue) {
    CVariant text(std::u16string_view(u"it's"));
    CVariant copy(text);
    ASSERT_EQ(copy.vt, VT_BSTR);
    // Distinct BSTR pointers show the copy owns its own string, so freeing one leaves the other
    // readable.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(VariantToText(copy), u"it's");

    const BYTE bytes[] = {0, 1, 255};
    CVariant blob{std::span<const BYTE>(bytes)};
    CVariant blobCopy = blob;
    EXPECT_EQ(blobCopy.vt, VT_ARRAY | VT_UI1);
    // The byte array is duplicated as well, not shared.
    EXPECT_NE(blobCopy.parray, blob.parray);
    EXPECT_EQ(VariantToBytes(blobCopy), (std::vector<BYTE>{0, 1, 255}));
    CVariant empty{std::span<const BYTE>()};
    EXPECT_TRUE(VariantToBytes(empty).empty());
    LONG lo = 0, hi = 0;
    // An empty span still yields an array with bounds, so readers can ask for them; the count hi -
    // lo + 1 is 0, for example lo 0 and hi -1.
    EXPECT_EQ(SafeArrayGetLBound(empty.parray, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(empty.parray, 1, &hi), S_OK);
    EXPECT_EQ(hi - lo + 1, 0);

    // Readers take integers from the 32-bit field whatever the type: a copy keeps it.
    VARIANT raw;
    VariantInit(&raw);
    raw.lVal = 42;
    VARIANT rawCopy;
    VariantInit(&rawCopy);
    EXPECT_EQ(VariantCopy(&rawCopy, &raw), S_OK);
    EXPECT_EQ(rawCopy.vt, VT_EMPTY);
    EXPECT_EQ(rawCopy.lVal, 42);

    // Moves leave the source empty; assignment frees what the target held.
    CVariant moved(std::move(copy));
    EXPECT_EQ(copy.vt, VT_EMPTY);
    // moved held the text taken from copy; after assignment it has its own three bytes while blob
    // keeps its array.
    moved = blob;
    EXPECT_EQ(VariantToBytes(moved).size(), 3u);
    VARIANT owned;
    VariantInit(&owned);
    owned.vt = VT_BSTR;
    owned.bstrVal = SysAllocString(u"x");
    // Attach leaves the source VT_EMPTY, so the string is freed once, by attached.
    CVariant attached = CVariant::Attach(owned);
    EXPECT_EQ(owned.vt, VT_EMPTY);
    EXPECT_EQ(VariantToText(attached), u"x");
}

TEST(OleAutoTest, ChangeTypeToString) {
    // Sets a type no constructor offers, then fills the matching union member through the given
    // lambda.
    auto make = [](VARTYPE vt, auto set) {
        CVariant v;
        v.vt = vt;
        set(v);
        return v;
    };
    const struct {
        CVariant value;
        HRESULT hr;
        std::u16string text;
    } cases[] = {
        {CVariant(), S_OK, u""},
        {CVariant(-17), S_OK, u"-17"},
        {make(VT_I8, [](VARIANT& v) { v.llVal = 4294967301LL; }), S_OK, u"4294967301"},
        {make(VT_UI8, [](VARIANT& v) { v.ullVal = 18446744073709551615ULL; }), S_OK, u"18446744073709551615"},
        {make(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; }), S_OK, u"2.5"},
        {CVariant(std::u16string_view(u"text")), S_OK, u"text"},
        {make(VT_NULL, [](VARIANT&) {}), DISP_E_TYPEMISMATCH, u""},
        {CVariant(std::span<const BYTE>()), DISP_E_TYPEMISMATCH, u""},
    };
    // Each case writes into a fresh out; the failing cases leave it reading as empty text.
    for (const auto& c : cases) {
        CVariant out;
        EXPECT_EQ(VariantChangeType(&out, &c.value, 0, VT_BSTR), c.hr);
        EXPECT_EQ(VariantToText(out), c.text);
    }
    // In place.
    CVariant n(7);
    // Source and destination may be the same variant.
    EXPECT_EQ(VariantChangeType(&n, &n, 0, VT_BSTR), S_OK);
    EXPECT_EQ(VariantToText(n), u"7");
    // A target other than VT_BSTR, here VT_I4, is refused.
    EXPECT_EQ(VariantChangeType(&n, &n, 0, VT_I4), DISP_E_BADVARTYPE);
}

TEST(OleAutoTest, LockedArraysAreNotDestroyed) {
    // Four bytes from lower bound 0, so the upper bound read later is 3.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    static_cast<BYTE*>(data)[3] = 9;
    // While the data is accessed, destroying fails; one unaccess ends the access, and a second,
    // unmatched one is an error.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_INVALIDARG);
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &bound), S_OK);
    EXPECT_EQ(bound, 3);
    // A vector has no dimension 2.
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr); // bytes only
}

} // namespace
