#include "platform/crypto/Crypto.h"

#include "platform/kernel/Error.h"
#include "platform/kernel/HandleTable.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kAes256KeyBytes = 32;
constexpr size_t kMd5Bytes = 16;

struct CryptObject {
    virtual ~CryptObject() = default;
};

struct Provider : CryptObject {};

struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct Hash : CryptObject {
    std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree> ctx{EVP_MD_CTX_new()};
    bool finished = false;
    std::vector<BYTE> value;

    // The value is final from the first read on, as on the platform.
    const std::vector<BYTE>& Finish() {
        if (!finished) {
            value.resize(EVP_MAX_MD_SIZE);
            unsigned int size = 0;
            EVP_DigestFinal_ex(ctx.get(), value.data(), &size);
            value.resize(size);
            finished = true;
        }
        return value;
    }
};

struct Key : CryptObject {
    std::array<BYTE, kAes256KeyBytes> key{};
    // The chaining value carried from one non-final call to the next; zero at the start.
    std::array<BYTE, kBlock> iv{};
};

HandleTable<CryptObject>& Handles() {
    static HandleTable<CryptObject> table(0x1000);
    return table;
}

std::mutex g_faultMutex;
CryptFaultHook g_faultHook;

bool Faulted(std::string_view call) {
    CryptFaultHook hook;
    {
        std::lock_guard lock(g_faultMutex);
        hook = g_faultHook;
    }
    return hook && hook(call);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::vector<BYTE> Md5(const BYTE* data, size_t length) {
    std::vector<BYTE> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_Digest(data, length, out.data(), &size, EVP_md5(), nullptr);
    out.resize(size);
    return out;
}

// The platform's derivation of a key longer than the hash (public CryptDeriveKey documentation):
// the hash value is XORed into a 64-byte run of 0x36 and into one of 0x5C, each run is hashed
// with the same algorithm, and the key is the first bytes of the two results joined. For MD5 the
// two 16-byte results give exactly the 32 bytes of an AES-256 key.
std::array<BYTE, kAes256KeyBytes> DeriveAes256FromMd5(const std::vector<BYTE>& hash) {
    std::array<BYTE, 64> inner;
    std::array<BYTE, 64> outer;
    inner.fill(0x36);
    outer.fill(0x5C);
    for (size_t i = 0; i < hash.size() && i < inner.size(); ++i) {
        inner[i] ^= hash[i];
        outer[i] ^= hash[i];
    }
    const auto first = Md5(inner.data(), inner.size());
    const auto second = Md5(outer.data(), outer.size());
    std::array<BYTE, kAes256KeyBytes> key{};
    std::copy(first.begin(), first.end(), key.begin());
    std::copy(second.begin(), second.end(), key.begin() + kMd5Bytes);
    return key;
}

struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One AES-256-CBC pass over the bytes from the key's chaining value; padding only when final.
bool RunCipher(Key& key, bool encrypt, bool final, const BYTE* in, size_t length, std::vector<BYTE>& out) {
    out.clear();
    if (!final && length == 0)
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.key.data(), key.iv.data(),
                                  encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), final ? 1 : 0);
    out.assign(length + kBlock, 0);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1)
        return false;
    out.resize(static_cast<size_t>(written + tail));
    // The next call continues the chain from the last ciphertext block, or starts over.
    const BYTE* lastCipher = encrypt ? out.data() + out.size() - kBlock : in + length - kBlock;
    if (final)
        key.iv.fill(0);
    else
        std::memcpy(key.iv.data(), lastCipher, kBlock);
    return true;
}

bool AddToHash(HCRYPTHASH hash, const BYTE* data, size_t length) {
    if (!hash)
        return true;
    auto h = Handles().Get<Hash>(hash);
    return h && !h->finished && EVP_DigestUpdate(h->ctx.get(), data, length) == 1;
}

// The common start of the calls that make an object: the handle out-parameter is cleared, and the
// call fails when a test faults it or the provider is unknown. ERROR_SUCCESS to go on.
DWORD StartCreate(uintptr_t* out, std::string_view call, HCRYPTPROV prov) {
    if (!out)
        return ERROR_INVALID_PARAMETER;
    *out = 0;
    if (Faulted(call))
        return NTE_FAIL;
    return Handles().Get<Provider>(prov) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// The common start of encryption and decryption: the key, or null with the last error set.
std::shared_ptr<Key> StartCipher(std::string_view call, HCRYPTKEY key, DWORD flags, const DWORD* length) {
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<Key> k;
    if (!length)
        error = ERROR_INVALID_PARAMETER;
    else if (Faulted(call))
        error = NTE_FAIL;
    else if (flags != 0)
        error = NTE_BAD_FLAGS;
    else if (!(k = Handles().Get<Key>(key)))
        error = NTE_BAD_KEY;
    if (error != ERROR_SUCCESS)
        SetLastError(error);
    return k;
}

// Hands a result of `needed` bytes to a caller's buffer of *length bytes: a null buffer only
// learns the size; a short one learns it and fails with ERROR_MORE_DATA.
BOOL GiveBytes(const BYTE* bytes, DWORD needed, BYTE* data, DWORD* length, DWORD bufferLength) {
    const bool fits = data && needed <= bufferLength;
    if (fits && needed > 0)
        std::memcpy(data, bytes, needed);
    *length = needed;
    if (data && !fits)
        return Fail(ERROR_MORE_DATA);
    return TRUE;
}

} // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType,
                          DWORD flags) {
    if (!prov)
        return Fail(ERROR_INVALID_PARAMETER);
    *prov = 0;
    if (Faulted("CryptAcquireContextW"))
        return Fail(NTE_FAIL);
    if (provType != PROV_RSA_AES)
        return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (provider && std::u16string_view(provider) != MS_ENH_RSA_AES_PROV)
        return Fail(NTE_KEYSET_NOT_DEF);
    if (flags != CRYPT_VERIFYCONTEXT || (container && *container))
        return Fail(NTE_BAD_KEYSET);
    *prov = Handles().Add(std::make_shared<Provider>());
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags) {
    if (flags != 0)
        return Fail(NTE_BAD_FLAGS);
    return Handles().Close<Provider>(prov) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
    if (const DWORD error = StartCreate(hash, "CryptCreateHash", prov))
        return Fail(error);
    if (alg != CALG_MD5)
        return Fail(NTE_BAD_ALGID);
    if (key != 0)
        return Fail(NTE_BAD_KEY);
    if (flags != 0)
        return Fail(NTE_BAD_FLAGS);
    auto object = std::make_shared<Hash>();
    if (!object->ctx || EVP_DigestInit_ex(object->ctx.get(), EVP_md5(), nullptr) != 1)
        return Fail(NTE_FAIL);
    *hash = Handles().Add(std::move(object));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
    if (Faulted("CryptHashData"))
        return Fail(NTE_FAIL);
    if ((flags & ~CRYPT_USERDATA) != 0)
        return Fail(NTE_BAD_FLAGS);
    auto h = Handles().Get<Hash>(hash);
    if (!h)
        return Fail(ERROR_INVALID_HANDLE);
    if (h->finished)
        return Fail(NTE_BAD_HASH_STATE);
    if (length > 0 && !data)
        return Fail(ERROR_INVALID_PARAMETER);
    return EVP_DigestUpdate(h->ctx.get(), data, length) == 1 ? TRUE : Fail(NTE_FAIL);
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0)
        return Fail(NTE_BAD_FLAGS);
    auto h = Handles().Get<Hash>(hash);
    if (!h)
        return Fail(ERROR_INVALID_HANDLE);
    if (param == HP_HASHVAL) {
        const auto& value = h->Finish();
        return GiveBytes(value.data(), static_cast<DWORD>(value.size()), data, length, *length);
    }
    if (param == HP_HASHSIZE) {
        const DWORD size = kMd5Bytes;
        return GiveBytes(reinterpret_cast<const BYTE*>(&size), sizeof size, data, length, *length);
    }
    return Fail(NTE_BAD_TYPE);
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
    return Handles().Close<Hash>(hash) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key) {
    if (const DWORD error = StartCreate(key, "CryptDeriveKey", prov))
        return Fail(error);
    if (alg != CALG_AES_256)
        return Fail(NTE_BAD_ALGID);
    // The upper word would give a key length; only the AES-256 default is built.
    if ((flags & ~CRYPT_EXPORTABLE) != 0)
        return Fail(NTE_BAD_FLAGS);
    auto h = Handles().Get<Hash>(baseData);
    if (!h)
        return Fail(NTE_BAD_HASH);
    auto object = std::make_shared<Key>();
    object->key = DeriveAes256FromMd5(h->Finish());
    *key = Handles().Add(std::move(object));
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
    return Handles().Close<Key>(key) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength) {
    auto k = StartCipher("CryptEncrypt", key, flags, length);
    if (!k)
        return FALSE;
    const DWORD plain = *length;
    if (!final && plain % kBlock != 0)
        return Fail(NTE_BAD_DATA);
    const DWORD needed = final ? static_cast<DWORD>((plain / kBlock + 1) * kBlock) : plain;
    if (!data || needed > bufferLength) {
        *length = needed;
        return data ? Fail(ERROR_MORE_DATA) : TRUE;
    }
    if (!AddToHash(hash, data, plain))
        return Fail(NTE_BAD_HASH);
    std::vector<BYTE> out;
    if (!RunCipher(*k, true, final != FALSE, data, plain, out))
        return Fail(NTE_FAIL);
    return GiveBytes(out.data(), static_cast<DWORD>(out.size()), data, length, bufferLength);
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length) {
    auto k = StartCipher("CryptDecrypt", key, flags, length);
    if (!k)
        return FALSE;
    const DWORD cipher = *length;
    // A final call needs at least the padding block.
    if (cipher % kBlock != 0 || (final && cipher == 0))
        return Fail(NTE_BAD_DATA);
    if (cipher > 0 && !data)
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> out;
    if (!RunCipher(*k, false, final != FALSE, data, cipher, out)) {
        // A failed final call must not leave the chain half-way through a message.
        k->iv.fill(0);
        return Fail(NTE_BAD_DATA);
    }
    if (!AddToHash(hash, out.data(), out.size()))
        return Fail(NTE_BAD_HASH);
    return GiveBytes(out.data(), static_cast<DWORD>(out.size()), data, length, cipher);
}

CryptFaultHook SetCryptFaultHook(CryptFaultHook hook) {
    std::lock_guard lock(g_faultMutex);
    std::swap(hook, g_faultHook);
    return hook;
}
