/*
 * Tests AuthInfo's cipher. The static Encrypt and Decrypt turn UTF-16 text into stored bytes and
 * back. SetUserName and SetPassword keep both the plain text and its ciphertext, while
 * SetEncryptedUserName and SetEncryptedPassword take stored bytes and decrypt them into the plain
 * fields. The cases pin exact outputs and round trips of unusual text. They check that malformed
 * bytes and null spans are refused. Each platform crypto call is made to fail through a
 * ScopedCryptFault, which lasts for its scope. Clone must carry both the plain and the encrypted
 * fields.
 */
#include "storage/AuthInfo.h"

#include "platform/crypto/Crypto.h"

#include "CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cryptotest::FromHex;
using cryptotest::ScopedCryptFault;

// Each case ties a text to its exact stored bytes, so any change to key derivation, cipher mode or
// the byte-by-byte post-processing breaks the comparison; the same bytes must also decrypt back to
// the text.
TEST(AuthInfoTest, CipherKnownAnswers) {
    // AES-256-CBC output checked with `openssl enc` (see the platform's crypto tests), then each
    // byte XORed with the one after it.
    const struct {
        std::u16string text;
        std::string_view stored;
    } cases[] = {
        {u"user", "96857701131d5b6f5ca49f6418e2e5ed"},
        {u"Passw\u00f6rd\u4e2d\u6587", "9956b0c4098ebf195bcf0eb476c20b9c8eaffc876d4956630f98351c999ccef2"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> out;
        ASSERT_TRUE(AuthInfo::Encrypt(c.text, out));
        EXPECT_EQ(out, FromHex(c.stored));
        std::u16string back;
        ASSERT_TRUE(AuthInfo::Decrypt(out, back));
        EXPECT_EQ(back, c.text);
    }
}

// Each text goes through the setters and back through the encrypted setters. The ciphertext must
// be whole 16-byte blocks and longer than the UTF-16 byte count: "exactly8" is 16 bytes of
// plaintext, so the only length allowed here is 32 or more.
TEST(AuthInfoTest, RoundTripOfAnyText) {
    const std::u16string texts[] = {
        u"",
        u"a",
        u"exactly8",                                   // 16 bytes of plaintext: a whole padding block follows
        u"\u00e9\u00df \u65e5\u672c\u8a9e \U0001F511", // outside Latin-1, with a surrogate pair
        std::u16string(1000, u'\u0416'),
        std::u16string(u"nul\0inside", 10),
    };
    for (const auto& text : texts) {
        AuthInfo auth;
        ASSERT_TRUE(auth.SetUserName(text));
        ASSERT_TRUE(auth.SetPassword(text + u"!"));
        // HasCiphertext is true here because both setters succeeded; the cipher-failure test shows
        // it false once one of them fails.
        EXPECT_TRUE(auth.HasCiphertext());
        EXPECT_EQ(auth.GetEncryptedUserNameLength() % 16, 0);
        EXPECT_GT(auth.GetEncryptedUserNameLength(), static_cast<int32_t>(text.size() * 2));

        AuthInfo loaded;
        // A fresh object given only stored bytes must decrypt them into the plain getters.
        EXPECT_TRUE(loaded.SetEncryptedUserName(auth.GetEncryptedUserName()));
        EXPECT_TRUE(loaded.SetEncryptedPassword(auth.GetEncryptedPassword()));
        EXPECT_EQ(loaded.GetUserName(), text);
        EXPECT_EQ(loaded.GetPassword(), text + u"!");
        // The loaded bytes are kept as they were stored.
        EXPECT_EQ(loaded.GetEncryptedUserName(), auth.GetEncryptedUserName());
    }
}

// Malformed input must make Decrypt return false and empty its output. SetEncryptedPassword must
// fail, drop the plain password set earlier, and still keep the bytes it was given.
TEST(AuthInfoTest, BadCiphertextNeitherCrashesNorDecrypts) {
    std::vector<BYTE> good;
    ASSERT_TRUE(AuthInfo::Encrypt(u"secret", good));
    auto flipped = good;
    flipped[3] ^= 0x01; // chaining spreads it over the padding block's decryption
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"two bytes", {0x42, 0x43}},
        {"fifteen bytes", std::vector<BYTE>(15, 0x11)},
        {"block and one", std::vector<BYTE>(17, 0x11)},
        {"whole block of noise", FromHex("00112233445566778899aabbccddeeff")},
        {"good but truncated", std::vector<BYTE>(good.begin(), good.end() - 1)},
        {"good with a changed byte", flipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text = u"left over";
        EXPECT_FALSE(AuthInfo::Decrypt(c.bytes, text));
        // The output held "left over" before the call, so this shows it is cleared on failure, not
        // just left alone.
        EXPECT_TRUE(text.empty());

        AuthInfo auth;
        ASSERT_TRUE(auth.SetPassword(u"old"));
        std::vector<BYTE> bytes = c.bytes;
        bytes.reserve(1); // a real (non-null) pointer even when empty
        // The span is built from data(), so even the empty case passes a non-null pointer; the
        // null-span case is checked separately below.
        EXPECT_FALSE(auth.SetEncryptedPassword(std::span<const BYTE>(bytes.data(), bytes.size())));
        EXPECT_TRUE(auth.GetPassword().empty());
        EXPECT_EQ(auth.GetEncryptedPassword(), c.bytes);
    }
}

// A default span, with a null pointer, is refused without any effect: the plain text and the bytes
// stay as SetUserName left them, unlike a non-null bad span, which clears the plain text.
TEST(AuthInfoTest, NullCiphertextChangesNothing) {
    AuthInfo auth;
    ASSERT_TRUE(auth.SetUserName(u"kept"));
    const auto before = auth.GetEncryptedUserName();
    EXPECT_FALSE(auth.SetEncryptedUserName({}));
    EXPECT_EQ(auth.GetUserName(), u"kept");
    EXPECT_EQ(auth.GetEncryptedUserName(), before);
}

// Each named platform call fails in turn. SetPassword then reports failure but keeps the plain
// text, stores no ciphertext, and HasCiphertext turns false even though the user name was
// encrypted before.
TEST(AuthInfoTest, CipherFailureLeavesNoCiphertext) {
    for (const char* call :
         {"CryptAcquireContextW", "CryptCreateHash", "CryptHashData", "CryptDeriveKey", "CryptEncrypt"}) {
        SCOPED_TRACE(call);
        AuthInfo auth;
        ASSERT_TRUE(auth.SetUserName(u"user"));
        // The fault is armed after SetUserName, so only the password's cipher work fails.
        ScopedCryptFault fault(call);
        EXPECT_FALSE(auth.SetPassword(u"password"));
        EXPECT_EQ(auth.GetPassword(), u"password");
        EXPECT_TRUE(auth.GetEncryptedPassword().empty());
        EXPECT_FALSE(auth.HasCiphertext());
    }
    std::vector<BYTE> good;
    ASSERT_TRUE(AuthInfo::Encrypt(u"secret", good));
    // Decrypt fed good bytes still fails, and empties its output, when the platform decrypt call
    // fails.
    ScopedCryptFault fault("CryptDecrypt");
    std::u16string text;
    EXPECT_FALSE(AuthInfo::Decrypt(good, text));
    EXPECT_TRUE(text.empty());
}

// Clone gives a new handle but equal tag, type, record id, plain text and ciphertext.
TEST(AuthInfoTest, CloneCopiesPlainAndEncryptedFields) {
    AuthInfo auth;
    auth.SetTag(u"http://feed.example/rss");
    auth.SetType(18);
    auth.SetRecordId(4);
    ASSERT_TRUE(auth.SetUserName(u"u"));
    ASSERT_TRUE(auth.SetPassword(u"p"));
    auto copy = auth.Clone();
    // A reference dynamic_cast throws std::bad_cast if Clone returned another class, which fails
    // the test.
    const auto& a = dynamic_cast<const AuthInfo&>(*copy);
    EXPECT_NE(a.GetHandle(), auth.GetHandle());
    EXPECT_EQ(a.GetTag(), auth.GetTag());
    EXPECT_EQ(a.GetType(), 18);
    EXPECT_EQ(a.GetRecordId(), 4);
    EXPECT_EQ(a.GetUserName(), u"u");
    EXPECT_EQ(a.GetPassword(), u"p");
    EXPECT_EQ(a.GetEncryptedUserName(), auth.GetEncryptedUserName());
    EXPECT_EQ(a.GetEncryptedPassword(), auth.GetEncryptedPassword());
}

} // namespace
