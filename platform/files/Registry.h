// The platform registry: current-user and local-machine keys in one SQLite file,
// <device root>/.device/registry.db, shared safely by every process of the device (write-ahead
// log, busy time-out, one transaction per call). Key paths use "\"; key paths and value names match
// without regard to case and keep the spelling they were created with.
#pragma once

#include "platform/kernel/Error.h"
#include "platform/kernel/Types.h"

#include <string>
#include <string_view>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights are accepted and not enforced, as on the handheld.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All calls return ERROR_SUCCESS or an error code of platform/kernel/Error.h: ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA when a buffer is too small (the size needed is returned),
// ERROR_INVALID_HANDLE for a key that is not open, ERROR_KEY_DELETED when an open key was deleted,
// ERROR_BUSY when another process held the registry too long.

// Creates the key and every missing key above it, or opens it.
LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                    void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// `name` null or empty is the key's default value. With `data` null only the size is returned.
LONG RegQueryValueEx(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);
// Text values are passed with their terminating zero counted in `dataBytes`.
LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LONG RegDeleteValue(HKEY key, LPCWSTR name);
// Deletes the key with all its sub-keys and values.
LONG RegDeleteKey(HKEY key, LPCWSTR subKey);
// Values in the order they were first written. `nameChars` in: the buffer's size in characters;
// out: the name's length without the terminator. ERROR_NO_MORE_ITEMS past the last value.
LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataBytes);

// Whole-value helpers: open or create the key, read or write one value, close the key.
// A number is read into four bytes whatever its stored type. A text is read into a buffer of
// `maxChars` characters (terminator included); a longer one fails.
bool RegReadDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD& value);
bool RegReadString(HKEY root, std::u16string_view key, std::u16string_view name, std::u16string& value,
                   DWORD maxChars = 1024);
bool RegWriteDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD value);
// Stored as REG_SZ with its terminating zero.
bool RegWriteString(HKEY root, std::u16string_view key, std::u16string_view name, std::u16string_view value);
