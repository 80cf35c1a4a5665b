// MIME type of a resource from its address and, when given, its first bytes: our own table of
// file extensions and a few signatures, in place of the platform's registry-driven one.
#pragma once

#include "platform/kernel/Types.h"

// Memory the MIME answer is returned in; free it with CoTaskMemFree.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);

// The type from the data's signature wins; then the URL's extension; then `mimeProposed`.
// S_OK with a new string in *mimeOut, or E_FAIL (and null) when nothing identifies the type.
HRESULT FindMimeFromData(void* bindContext, LPCWSTR url, const void* buffer, DWORD size, LPCWSTR mimeProposed,
                         DWORD flags, LPWSTR* mimeOut, DWORD reserved);
