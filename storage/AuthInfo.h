// A feed site's user name and password, in plain text for use and encrypted for storage.
#pragma once

#include "storage/Data.h"

#include <span>
#include <string_view>
#include <vector>

// The cipher's fixed pass phrase; all 32 bytes are hashed.
inline constexpr std::string_view CREDENTIAL_PASS_PHRASE = "38740800258610353719295080298095";

class AuthInfo : public Data {
public:
    AuthInfo();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    int32_t GetRecordId() const { return recordId_; }
    void SetRecordId(int32_t v) { recordId_ = v; }
    int32_t GetType() const { return type_; }
    void SetType(int32_t v) { type_ = v; }
    const std::u16string& GetTag() const { return tag_; }
    void SetTag(std::u16string v) { tag_ = std::move(v); }
    const std::u16string& GetUserName() const { return userName_; }
    const std::u16string& GetPassword() const { return password_; }
    // Store the plain text and its ciphertext. When the cipher fails the ciphertext is left
    // empty and the result is false, so that no unusable bytes can be saved.
    bool SetUserName(std::u16string text);
    bool SetPassword(std::u16string text);
    const std::vector<BYTE>& GetEncryptedUserName() const { return encUserName_; }
    const std::vector<BYTE>& GetEncryptedPassword() const { return encPassword_; }
    int32_t GetEncryptedUserNameLength() const { return static_cast<int32_t>(encUserName_.size()); }
    int32_t GetEncryptedPasswordLength() const { return static_cast<int32_t>(encPassword_.size()); }
    // Keep a copy of stored ciphertext as it is and decrypt it into the plain text. Null bytes
    // change nothing and give false; bytes that do not decrypt leave the plain text empty and
    // give false.
    bool SetEncryptedUserName(std::span<const BYTE> bytes);
    bool SetEncryptedPassword(std::span<const BYTE> bytes);
    // Both ciphertexts are usable: each is at least one cipher block long. A save needs this.
    bool HasCiphertext() const;

    // The credential cipher: AES-256 (key derived from the MD5 of the pass phrase, CBC, zero
    // initial vector, PKCS#7 padding) over the text's UTF-16LE code units, then each byte XORed
    // with the byte after it. False when it fails; `out` is then empty.
    static bool Encrypt(std::u16string_view text, std::vector<BYTE>& out);
    // False, with an empty text, for input that is empty, not whole cipher blocks, or does not
    // decrypt.
    static bool Decrypt(std::span<const BYTE> input, std::u16string& text);

private:
    int32_t recordId_ = -1;
    int32_t type_ = 65535;
    std::u16string tag_;
    std::u16string userName_;
    std::u16string password_;
    std::vector<BYTE> encUserName_;
    std::vector<BYTE> encPassword_;
};
