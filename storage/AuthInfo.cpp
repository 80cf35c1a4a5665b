/*
 * Holds one credential both as text and as ciphertext and keeps the two in step. Setting the text
 * encrypts it, and setting the ciphertext decrypts it. Each cipher call builds its own
 * CredentialKey: an AES-256 key derived through CryptoAPI from an MD5 hash of a fixed pass phrase.
 * The same key comes back on every run, so stored rows stay readable. After encryption, ChainBytes
 * mixes neighbouring bytes, and Decrypt undoes that before decrypting.
 */
#include "storage/AuthInfo.h"

#include "platform/crypto/Crypto.h"
#include "platform/kernel/Debug.h"

#include <string>

namespace {

// This is the AES block size. Padded ciphertext is always a whole number of blocks, and at least
// one.
constexpr size_t kCipherBlock = 16;

// A failed step of the cipher; caught inside Encrypt and Decrypt.
struct CipherError {
    const char16_t* message;
};

// The context, pass-phrase hash and derived key of one cipher call, released on every path.
class CredentialKey {
public:
    CredentialKey() {
        // CRYPT_VERIFYCONTEXT asks for a provider that needs no stored key container.
        if (!CryptAcquireContextW(&prov_, nullptr, MS_ENH_RSA_AES_PROV, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            throw CipherError{u"CryptAcquireContent failed~"};
        if (!CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash_))
            throw CipherError{u"CryptCreateHash failed~"};
        if (!CryptHashData(hash_, reinterpret_cast<const BYTE*>(CREDENTIAL_PASS_PHRASE.data()),
                           static_cast<DWORD>(CREDENTIAL_PASS_PHRASE.size()), CRYPT_USERDATA))
            throw CipherError{u"CryptHashData failed~"};
        // The key comes from the hash alone, so every call derives the same key.
        if (!CryptDeriveKey(prov_, CALG_AES_256, hash_, CRYPT_EXPORTABLE, &key_))
            throw CipherError{u"CryptDeriveKey failed~"};
    }
    ~CredentialKey() {
        if (key_)
            CryptDestroyKey(key_);
        if (hash_)
            CryptDestroyHash(hash_);
        if (prov_)
            CryptReleaseContext(prov_, 0);
    }
    CredentialKey(const CredentialKey&) = delete;
    CredentialKey& operator=(const CredentialKey&) = delete;

    HCRYPTKEY Get() const { return key_; }

private:
    HCRYPTPROV prov_ = 0;
    HCRYPTHASH hash_ = 0;
    HCRYPTKEY key_ = 0;
};

// The program's own step after the cipher: each byte is combined with the following byte as it
// was before the step. Fewer than two bytes are left as they are.
void ChainBytes(std::vector<BYTE>& bytes) {
    // Each step reads bytes[i + 1] before that byte has been changed, so [a, b, c] becomes [a^b,
    // b^c, c].
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        bytes[i] ^= bytes[i + 1];
}

void UnchainBytes(std::vector<BYTE>& bytes) {
    // Walking backwards, each byte it uses has already been restored: [a^b, b^c, c] gives b at
    // index 1 and then a at index 0.
    for (size_t i = bytes.size(); i >= 2; --i)
        bytes[i - 2] ^= bytes[i - 1];
}

} // namespace

AuthInfo::AuthInfo() : Data(KIND_AUTHINFO) {}

void AuthInfo::CopyFrom(const Data& source) {
    Data::CopyFrom(source);
    const auto* other = dynamic_cast<const AuthInfo*>(&source);
    // A source of another kind copies only the base part.
    if (!other)
        return;
    recordId_ = other->recordId_;
    type_ = other->type_;
    tag_ = other->tag_;
    userName_ = other->userName_;
    password_ = other->password_;
    encUserName_ = other->encUserName_;
    encPassword_ = other->encPassword_;
}

bool AuthInfo::SetUserName(std::u16string text) {
    userName_ = std::move(text);
    // The text is kept even when encryption fails. The ciphertext is then empty, so HasCiphertext
    // is false and a save is refused.
    return Encrypt(userName_, encUserName_);
}

bool AuthInfo::SetPassword(std::u16string text) {
    password_ = std::move(text);
    return Encrypt(password_, encPassword_);
}

bool AuthInfo::SetEncryptedUserName(std::span<const BYTE> bytes) {
    // A span with no data pointer is refused before anything changes. An empty span that does have
    // a pointer reaches Decrypt, which refuses it as "no value~".
    if (!bytes.data())
        return false;
    encUserName_.assign(bytes.begin(), bytes.end());
    return Decrypt(encUserName_, userName_);
}

bool AuthInfo::SetEncryptedPassword(std::span<const BYTE> bytes) {
    if (!bytes.data())
        return false;
    encPassword_.assign(bytes.begin(), bytes.end());
    return Decrypt(encPassword_, password_);
}

bool AuthInfo::HasCiphertext() const {
    return encUserName_.size() >= kCipherBlock && encPassword_.size() >= kCipherBlock;
}

bool AuthInfo::Encrypt(std::u16string_view text, std::vector<BYTE>& out) {
    out.clear();
    try {
        CredentialKey key;
        std::vector<BYTE> plain;
        plain.reserve(text.size() * 2);
        for (char16_t c : text) {
            // Low byte first: u'A' becomes the bytes 41 00.
            plain.push_back(static_cast<BYTE>(c & 0xFF));
            plain.push_back(static_cast<BYTE>(c >> 8));
        }
        const DWORD plainLength = static_cast<DWORD>(plain.size());
        // Ask for the ciphertext's size: a buffer as long as the plaintext is always too short.
        DWORD length = plainLength;
        CryptEncrypt(key.Get(), 0, TRUE, 0, plain.data(), &length, plainLength);
        if (length < plainLength)
            throw CipherError{u"CryptEncrypt -- Encrypt failed~"};
        // The buffer is sized for the ciphertext and starts with the plaintext, because
        // CryptEncrypt works in place. dataLength is the input size and length is the capacity.
        std::vector<BYTE> cipher(plain);
        cipher.resize(length);
        DWORD dataLength = plainLength;
        if (!CryptEncrypt(key.Get(), 0, TRUE, 0, cipher.data(), &dataLength, length))
            throw CipherError{u"CryptEncrypt -- Encrypt failed~"};
        cipher.resize(dataLength);
        ChainBytes(cipher);
        out = std::move(cipher);
        return true;
    } catch (const CipherError& e) {
        DebugTrace(u"AuthInfo::Encrypt: %s\n", std::u16string(e.message));
        return false;
    }
}

bool AuthInfo::Decrypt(std::span<const BYTE> input, std::u16string& text) {
    text.clear();
    try {
        if (input.empty())
            throw CipherError{u"no value~"};
        // Only whole blocks can be ciphertext; anything else is refused before it is touched.
        if (input.size() % kCipherBlock != 0)
            throw CipherError{u"CryptDecrypt failed~"};
        std::vector<BYTE> work(input.begin(), input.end());
        // This must come before CryptDecrypt, because the chaining was applied after encryption.
        UnchainBytes(work);
        CredentialKey key;
        DWORD length = static_cast<DWORD>(work.size());
        // With Final set to TRUE, the padding is removed and length shrinks to the plaintext's
        // byte count.
        if (!CryptDecrypt(key.Get(), 0, TRUE, 0, work.data(), &length))
            throw CipherError{u"CryptDecrypt failed~"};
        // The plaintext is whole UTF-16 code units.
        if (length % 2 != 0)
            throw CipherError{u"CryptDecrypt failed~"};
        text.reserve(length / 2);
        for (DWORD i = 0; i < length; i += 2)
            text.push_back(static_cast<char16_t>(work[i] | (work[i + 1] << 8)));
        return true;
    } catch (const CipherError& e) {
        DebugTrace(u"AuthInfo::Decrypt: %s\n", std::u16string(e.message));
        return false;
    }
}
