// The OLE Automation subset the program uses: VARIANT values, BSTR strings and one-dimensional
// byte SAFEARRAYs (row values and blob parameters of the SQLite layer).
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using VARTYPE = uint16_t;
using USHORT = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_ARRAY = 0x2000;

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// A BSTR points at its characters; a 32-bit byte length sits before them and a terminator
// after them, so it may hold embedded zeros. Null is the empty string.
using BSTR = char16_t*;

BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, UINT length); // null text: uninitialised zeros
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};

struct SAFEARRAY {
    USHORT cDims = 1;
    USHORT fFeatures = 0;
    ULONG cbElements = 1;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];
};

// Only byte vectors (VT_UI1) are supported; any other type gives null.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Fails with DISP_E_ARRAYISLOCKED while the array is locked or its data accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        LONGLONG llVal;
        ULONGLONG ullVal;
        double dblVal;
        BYTE bVal;
        BSTR bstrVal;
        SAFEARRAY* parray;
    };
};

// Empties the variant: VT_EMPTY with a zero value.
void VariantInit(VARIANT* v);
// Frees a string or array the variant owns; the variant becomes empty.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src: strings and arrays deeply, everything else (VT_EMPTY included)
// value for value.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Only VT_BSTR as the target: empty, numbers and strings convert; VT_NULL and arrays give
// DISP_E_TYPEMISMATCH. dest may be src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// An owning VARIANT: cleared when it dies, deep-copied when copied. Same layout as VARIANT, so
// an array of them may be passed where VARIANTs are expected.
class CVariant : public VARIANT {
public:
    CVariant() { VariantInit(this); }
    explicit CVariant(LONG value);
    explicit CVariant(std::u16string_view text);
    explicit CVariant(std::span<const BYTE> bytes); // VT_ARRAY | VT_UI1
    CVariant(const CVariant& other);
    CVariant(CVariant&& other) noexcept;
    CVariant& operator=(const CVariant& other);
    CVariant& operator=(CVariant&& other) noexcept;
    ~CVariant() { VariantClear(this); }
    // Takes over a VARIANT whose contents the caller owned; the source becomes empty.
    static CVariant Attach(VARIANT& source);
};
static_assert(sizeof(CVariant) == sizeof(VARIANT));

// Readers of a value without taking ownership.
std::u16string VariantToText(const VARIANT& v);     // a string's text; empty otherwise
std::vector<BYTE> VariantToBytes(const VARIANT& v); // a byte array's bytes; empty otherwise
