/*
 * Implements the platform's strings, byte vectors and variants on malloc. A BSTR points at
 * zero-terminated UTF-16 text preceded by a 32-bit byte count, so the length functions and
 * SysFreeString step back to that prefix. SAFEARRAYs here are one-dimensional byte vectors whose
 * lock count, raised by SafeArrayLock and SafeArrayAccessData, must be back at zero before
 * SafeArrayDestroy frees them. The VARIANT functions free or deep-copy the BSTR or byte array a
 * variant owns, and CVariant wraps them so that running out of memory throws std::bad_alloc.
 */
#include "platform/kernel/OleAuto.h"

#include "platform/text/Text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* Prefix(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

bool IsByteArray(VARTYPE vt) {
    return vt == (VT_ARRAY | VT_UI1);
}

} // namespace

// The cap keeps length * 2 and the prefix within 32 bits. Example: length 3 takes 4 + (3 + 1) * 2
// = 12 bytes and stores a byte count of 6; calloc leaves the terminator zero, and the text too
// when none is given.
BSTR SysAllocStringLen(const char16_t* text, UINT length) {
    if (length > 0x7FFFFFF0u / sizeof(char16_t))
        return nullptr;
    const size_t bytes = kPrefix + (static_cast<size_t>(length) + 1) * sizeof(char16_t);
    auto* block = static_cast<char*>(std::calloc(1, bytes));
    if (!block)
        return nullptr;
    const uint32_t byteLength = length * sizeof(char16_t);
    std::memcpy(block, &byteLength, kPrefix);
    auto* chars = reinterpret_cast<char16_t*>(block + kPrefix);
    if (text && length)
        std::memcpy(chars, text, byteLength);
    return chars;
}

BSTR SysAllocString(const char16_t* text) {
    return text ? SysAllocStringLen(text, static_cast<UINT>(WideLength(text))) : nullptr;
}

// The block begins at the prefix, so that is the address handed back to free.
void SysFreeString(BSTR text) {
    if (text)
        std::free(Prefix(text));
}

UINT SysStringByteLen(BSTR text) {
    return text ? *Prefix(text) : 0;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(char16_t);
}

// Any element type but VT_UI1 is refused with null; each element is one byte.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    if (vt != VT_UI1)
        return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY();
    if (!array)
        return nullptr;
    // One spare byte, so that even an empty vector has data to point at.
    array->pvData = std::calloc(static_cast<size_t>(elements) + 1, 1);
    if (!array->pvData) {
        delete array;
        return nullptr;
    }
    array->rgsabound[0].cElements = elements;
    array->rgsabound[0].lLbound = lowerBound;
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array)
        return S_OK;
    // A locked array, including one still held through SafeArrayAccessData, is left alone and the
    // lock is reported.
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array)
        return E_INVALIDARG;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array || array->cLocks == 0)
        return E_INVALIDARG;
    --array->cLocks;
    return S_OK;
}

// Access counts as a lock, so each call needs a matching SafeArrayUnaccessData before the array
// can be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data)
        return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound)
        return E_INVALIDARG;
    if (dim != 1)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// The upper bound is the lower bound plus the count minus one: bound 1 with 5 elements gives 5,
// and bound 0 with 0 elements gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound)
        return E_INVALIDARG;
    if (dim != 1)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array ? array->cDims : 0;
}

// A null source gives a null copy and S_OK. Otherwise the lower bound and bytes of the single
// dimension are duplicated into a new vector.
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!source)
        return S_OK;
    const ULONG n = source->rgsabound[0].cElements;
    SAFEARRAY* out = SafeArrayCreateVector(VT_UI1, source->rgsabound[0].lLbound, n);
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out->pvData, source->pvData, n);
    *copy = out;
    return S_OK;
}

void VariantInit(VARIANT* v) {
    std::memset(v, 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

// Frees what the variant owns; if its array is locked, the error is returned and the variant is
// left as it was.
HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    if (v->vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if (v->vt & VT_ARRAY) {
        if (const HRESULT hr = SafeArrayDestroy(v->parray); hr != S_OK)
            return hr;
    }
    VariantInit(v);
    return S_OK;
}

// dest is cleared before copying, so a failure after that (a non-byte array or no memory) leaves
// dest empty. Types that own nothing are copied bit for bit.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    if (const HRESULT hr = VariantClear(dest); hr != S_OK)
        return hr;
    if (src->vt == VT_BSTR) {
        BSTR copy = nullptr;
        if (src->bstrVal) {
            copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        dest->vt = VT_BSTR;
        dest->bstrVal = copy;
    } else if (src->vt & VT_ARRAY) {
        if (!IsByteArray(src->vt))
            return DISP_E_BADVARTYPE;
        SAFEARRAY* copy = nullptr;
        if (const HRESULT hr = SafeArrayCopy(src->parray, &copy); hr != S_OK)
            return hr;
        dest->vt = src->vt;
        dest->parray = copy;
    } else {
        std::memcpy(static_cast<void*>(dest), src, sizeof(VARIANT));
    }
    return S_OK;
}

// Only conversions to VT_BSTR exist, and the flags are ignored. An empty variant becomes an empty
// string, and doubles keep 15 significant digits, so 0.1 gives "0.1".
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (vt != VT_BSTR)
        return DISP_E_BADVARTYPE;
    std::u16string text;
    switch (src->vt) {
    case VT_BSTR:
        return VariantCopy(dest, src);
    case VT_EMPTY:
        break;
    case VT_I4:
        text = FormatW(u"%d", src->lVal);
        break;
    case VT_I8:
        text = FormatW(u"%lld", src->llVal);
        break;
    case VT_UI8:
        text = FormatW(u"%llu", src->ullVal);
        break;
    case VT_UI1:
        text = FormatW(u"%u", static_cast<UINT>(src->bVal));
        break;
    case VT_R8:
        text = FormatW(u"%.15g", src->dblVal);
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    // The text is built from src before dest is cleared, so dest and src may be the same variant,
    // and dest stays intact when allocation fails.
    BSTR converted = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!converted)
        return E_OUTOFMEMORY;
    VariantClear(dest);
    dest->vt = VT_BSTR;
    dest->bstrVal = converted;
    return S_OK;
}

CVariant::CVariant(LONG value) {
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
}

CVariant::CVariant(std::u16string_view text) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!bstrVal)
        throw std::bad_alloc();
}

CVariant::CVariant(std::span<const BYTE> bytes) {
    VariantInit(this);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array)
        throw std::bad_alloc();
    if (!bytes.empty())
        std::memcpy(array->pvData, bytes.data(), bytes.size());
    vt = VT_ARRAY | VT_UI1;
    parray = array;
}

// Only running out of memory throws; an unsupported source type leaves this variant empty.
CVariant::CVariant(const CVariant& other) {
    VariantInit(this);
    if (VariantCopy(this, &other) == E_OUTOFMEMORY)
        throw std::bad_alloc();
}

// The bits are taken over and other is reset to empty, so exactly one of the two frees the string
// or array.
CVariant::CVariant(CVariant&& other) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
}

// VariantCopy clears this variant first, so its old value is released before the copy is made.
CVariant& CVariant::operator=(const CVariant& other) {
    if (this != &other && VariantCopy(this, &other) == E_OUTOFMEMORY)
        throw std::bad_alloc();
    return *this;
}

CVariant& CVariant::operator=(CVariant&& other) noexcept {
    if (this != &other) {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<const VARIANT*>(&other), sizeof(VARIANT));
        VariantInit(&other);
    }
    return *this;
}

// Takes ownership of whatever source holds; source is left empty so it frees nothing.
CVariant CVariant::Attach(VARIANT& source) {
    CVariant v;
    std::memcpy(static_cast<VARIANT*>(&v), &source, sizeof(VARIANT));
    VariantInit(&source);
    return v;
}

// Empty for anything but a non-null BSTR; embedded zeros are kept because the stored length is
// used.
std::u16string VariantToText(const VARIANT& v) {
    if (v.vt != VT_BSTR || !v.bstrVal)
        return {};
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

// Copies cElements bytes out of the vector; any other type gives an empty result.
std::vector<BYTE> VariantToBytes(const VARIANT& v) {
    if (!IsByteArray(v.vt) || !v.parray)
        return {};
    const auto* data = static_cast<const BYTE*>(v.parray->pvData);
    return std::vector<BYTE>(data, data + v.parray->rgsabound[0].cElements);
}
