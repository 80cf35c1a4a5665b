#include "platform/crypto/Crypto.h"
#include "platform/kernel/Error.h"

#include "CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using cryptotest::FromHex;

std::vector<BYTE> Utf16Le(std::u16string_view text) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

constexpr std::string_view kPassPhrase = "38740800258610353719295080298095";

// A context, an MD5 hash of some text and, on request, the AES-256 key derived from it.
class Cipher {
public:
    explicit Cipher(std::string_view hashed, bool derive = true) {
        EXPECT_TRUE(
            CryptAcquireContextW(&prov, nullptr, MS_ENH_RSA_AES_PROV, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
        EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(hashed.data()),
                                  static_cast<DWORD>(hashed.size()), CRYPT_USERDATA));
        if (derive) {
            EXPECT_TRUE(CryptDeriveKey(prov, CALG_AES_256, hash, CRYPT_EXPORTABLE, &key));
        }
    }
    ~Cipher() {
        if (key) {
            EXPECT_TRUE(CryptDestroyKey(key));
        }
        EXPECT_TRUE(CryptDestroyHash(hash));
        EXPECT_TRUE(CryptReleaseContext(prov, 0));
    }
    std::vector<BYTE> HashValue() const {
        DWORD size = 0;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
        std::vector<BYTE> value(size);
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0));
        return value;
    }
    std::vector<BYTE> Encrypt(std::vector<BYTE> data) const {
        DWORD length = static_cast<DWORD>(data.size());
        EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &length, 0));
        const DWORD plain = static_cast<DWORD>(data.size());
        data.resize(length);
        length = plain;
        EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, static_cast<DWORD>(data.size())));
        data.resize(length);
        return data;
    }

    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
};

TEST(CryptoTest, Md5KnownAnswers) {
    // RFC 1321's test suite, and the program's own pass phrase (checked with `openssl md5`).
    EXPECT_EQ(Cipher("", false).HashValue(), FromHex("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Cipher("abc", false).HashValue(), FromHex("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(Cipher(kPassPhrase, false).HashValue(), FromHex("54944e9920753a7fb8ac1e97d8b9dc05"));
}

TEST(CryptoTest, Aes256FromMd5KnownAnswers) {
    // Expected values: the key derived by the documented 0x36/0x5C construction from the pass
    // phrase's MD5 (c9d9c5eb...4b4531), then `openssl enc -aes-256-cbc -K <key> -iv 0` over the
    // UTF-16LE text.
    const struct {
        std::u16string text;
        std::string_view cipher;
    } cases[] = {
        {u"", "62e445e63cfec313c26dfa6d85e8b24a"},
        {u"user", "ae38bdcacbd8c59ef1ad0996f2ea08ed"},
        {u"Passw\u00f6rd\u4e2d\u6587", "f46d3404633656c49ea83299aae4cd3976e858e818099a7d54d95dd12a129478"},
    };
    Cipher cipher(kPassPhrase);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cipher));
        const auto encrypted = cipher.Encrypt(Utf16Le(c.text));
        EXPECT_EQ(encrypted, FromHex(c.cipher));
        auto data = encrypted;
        DWORD length = static_cast<DWORD>(data.size());
        ASSERT_TRUE(CryptDecrypt(cipher.key, 0, TRUE, 0, data.data(), &length));
        data.resize(length);
        EXPECT_EQ(data, Utf16Le(c.text));
    }
}

TEST(CryptoTest, SizeQueriesAndShortBuffers) {
    Cipher cipher(kPassPhrase);
    // Whole blocks still get a full padding block.
    for (DWORD plain : {0u, 1u, 15u, 16u, 17u, 32u}) {
        DWORD length = plain;
        ASSERT_TRUE(CryptEncrypt(cipher.key, 0, TRUE, 0, nullptr, &length, 0));
        EXPECT_EQ(length, (plain / 16 + 1) * 16) << plain;
    }
    // The probe the credential cipher makes: a buffer exactly as long as the plaintext.
    std::vector<BYTE> data(8, 0x41);
    DWORD length = 8;
    SetLastError(0);
    EXPECT_FALSE(CryptEncrypt(cipher.key, 0, TRUE, 0, data.data(), &length, 8));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(data, std::vector<BYTE>(8, 0x41));
    // A failed probe leaves the key ready for the real call.
    data.resize(16);
    length = 8;
    ASSERT_TRUE(CryptEncrypt(cipher.key, 0, TRUE, 0, data.data(), &length, 16));
    EXPECT_EQ(data, Cipher(kPassPhrase).Encrypt(std::vector<BYTE>(8, 0x41)));
}

TEST(CryptoTest, ChainingAcrossCallsMatchesOneCall) {
    std::vector<BYTE> plain(40);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<BYTE>(i * 7);
    Cipher whole(kPassPhrase);
    const auto expected = whole.Encrypt(plain);

    Cipher parts(kPassPhrase);
    std::vector<BYTE> data = plain;
    data.resize(48);
    DWORD length = 32;
    ASSERT_TRUE(CryptEncrypt(parts.key, 0, FALSE, 0, data.data(), &length, 32));
    length = 8;
    ASSERT_TRUE(CryptEncrypt(parts.key, 0, TRUE, 0, data.data() + 32, &length, 16));
    EXPECT_EQ(data, expected);
    // The final call started the key over: the next message encrypts as a fresh one.
    EXPECT_EQ(parts.Encrypt(plain), expected);
}

TEST(CryptoTest, DecryptRefusesDamagedInput) {
    Cipher cipher(kPassPhrase);
    const auto good = cipher.Encrypt(Utf16Le(u"secret"));
    auto badPadding = good;
    badPadding.back() ^= 0x5A;
    const struct {
        const char* name;
        std::vector<BYTE> data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x01}},
        {"not whole blocks", std::vector<BYTE>(good.begin(), good.end() - 1)},
        {"bad padding", badPadding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = c.data;
        data.resize(data.size() + 1); // never a null pointer
        DWORD length = static_cast<DWORD>(c.data.size());
        SetLastError(0);
        EXPECT_FALSE(CryptDecrypt(cipher.key, 0, TRUE, 0, data.data(), &length));
        EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
        EXPECT_EQ(length, c.data.size());
    }
    // The key still decrypts a good message after the failures.
    auto data = good;
    DWORD length = static_cast<DWORD>(data.size());
    ASSERT_TRUE(CryptDecrypt(cipher.key, 0, TRUE, 0, data.data(), &length));
    data.resize(length);
    EXPECT_EQ(data, Utf16Le(u"secret"));
}

TEST(CryptoTest, BadHandlesAndArguments) {
    HCRYPTPROV prov = 0;
    EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, nullptr, 1, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), NTE_PROV_TYPE_NOT_DEF);
    EXPECT_FALSE(CryptAcquireContextW(&prov, u"container", nullptr, PROV_RSA_AES, 0));
    EXPECT_FALSE(
        CryptAcquireContextW(&prov, nullptr, u"Some Other Provider", PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(prov, 0u);

    Cipher cipher(kPassPhrase);
    HCRYPTHASH other = 0;
    EXPECT_FALSE(CryptCreateHash(cipher.prov, 0x8004, 0, 0, &other));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    // The derived key fixed the hash value.
    EXPECT_FALSE(CryptHashData(cipher.hash, reinterpret_cast<const BYTE*>("x"), 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    // Handles of one kind are not accepted as another.
    HCRYPTKEY key = 0;
    EXPECT_FALSE(CryptDeriveKey(cipher.prov, CALG_AES_256, cipher.key, 0, &key));
    EXPECT_FALSE(CryptDestroyKey(cipher.hash));
    EXPECT_FALSE(CryptReleaseContext(cipher.key, 0));
    DWORD length = 4;
    BYTE data[16] = {};
    EXPECT_FALSE(CryptEncrypt(cipher.hash, 0, TRUE, 0, data, &length, 16));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
    // A destroyed handle is gone for good.
    HCRYPTHASH gone = 0;
    ASSERT_TRUE(CryptCreateHash(cipher.prov, CALG_MD5, 0, 0, &gone));
    ASSERT_TRUE(CryptDestroyHash(gone));
    EXPECT_FALSE(CryptDestroyHash(gone));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
