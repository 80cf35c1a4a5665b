// The platform's cryptography calls the program makes: a verify-only context, MD5 hashes, an
// AES-256 key derived from a hash, and encryption and decryption with that key (CBC, zero
// initial vector, PKCS#7 padding, the platform's defaults for an AES key). Our own layer over
// libcrypto; every call sets the last error (platform/kernel/Error.h) when it fails.
#pragma once

#include "platform/kernel/Types.h"

#include <functional>
#include <string_view>

using HCRYPTPROV = uintptr_t;
using HCRYPTHASH = uintptr_t;
using HCRYPTKEY = uintptr_t;
using ALG_ID = uint32_t;

constexpr DWORD PROV_RSA_AES = 24;
inline constexpr const char16_t* MS_ENH_RSA_AES_PROV =
    u"Microsoft Enhanced RSA and AES Cryptographic Provider";

constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001u;
constexpr DWORD CRYPT_USERDATA = 0x00000001u; // CryptHashData: accepted, no effect here

constexpr DWORD HP_HASHVAL = 0x0002;
constexpr DWORD HP_HASHSIZE = 0x0004;

constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_AES_256 = 0x6610;

constexpr DWORD NTE_BAD_HASH = 0x80090002u;
constexpr DWORD NTE_BAD_KEY = 0x80090003u;
constexpr DWORD NTE_BAD_LEN = 0x80090004u;
constexpr DWORD NTE_BAD_DATA = 0x80090005u;
constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Cu;
constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
constexpr DWORD NTE_FAIL = 0x80090020u;

// Only verify contexts exist (no key containers): the container must be null and
// CRYPT_VERIFYCONTEXT set. The provider name may be null or MS_ENH_RSA_AES_PROV.
BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);

// CALG_MD5 only, without a key.
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
// Fails with NTE_BAD_HASH_STATE once a key has been derived from the hash (its value is final).
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL (the value, which becomes final) and HP_HASHSIZE; a null data pointer or a short
// buffer reports the size needed in *length (a short buffer fails with ERROR_MORE_DATA).
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// CALG_AES_256 from an MD5 hash; the hash value becomes final.
BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key);
BOOL CryptDestroyKey(HCRYPTKEY key);

// Encrypts *length bytes of data in place. A null data pointer only reports the size needed in
// *length; a buffer of bufferLength too small for the result fails with ERROR_MORE_DATA and also
// reports that size, leaving the data unchanged. Calls before the final one take whole blocks
// and carry the chaining on; the final call pads and starts the key over. hash may be 0, or a
// hash that also receives the plaintext.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength);
// Decrypts *length bytes in place and sets *length to the plaintext's size. Lengths that are not
// whole blocks, and a final block whose padding is wrong, fail with NTE_BAD_DATA.
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length);

// Tests make calls fail: the hook gets the call's name ("CryptEncrypt", ...) and returns true to
// fail it with NTE_FAIL. Returns the previous hook; an empty hook removes it.
using CryptFaultHook = std::function<bool(std::string_view call)>;
CryptFaultHook SetCryptFaultHook(CryptFaultHook hook);
