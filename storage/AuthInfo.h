// A feed site's user name and password, in plain text for use and encrypted for storage.
#pragma once

#include "storage/Data.h"

#include <span>
#include <vector>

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
    // Store the plain text and its ciphertext.
    void SetUserName(std::u16string text);
    void SetPassword(std::u16string text);
    const std::vector<BYTE>& GetEncryptedUserName() const { return encUserName_; }
    const std::vector<BYTE>& GetEncryptedPassword() const { return encPassword_; }
    int32_t GetEncryptedUserNameLength() const { return static_cast<int32_t>(encUserName_.size()); }
    int32_t GetEncryptedPasswordLength() const { return static_cast<int32_t>(encPassword_.size()); }
    // Keep a copy of stored ciphertext and decrypt it into the plain text; no bytes are ignored.
    void SetEncryptedUserName(std::span<const BYTE> bytes);
    void SetEncryptedPassword(std::span<const BYTE> bytes);

    // The credential cipher; false when it fails.
    static bool Encrypt(std::u16string_view text, std::vector<BYTE>& out);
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
