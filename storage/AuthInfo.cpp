#include "storage/AuthInfo.h"

AuthInfo::AuthInfo() : Data(KIND_AUTHINFO) {}

void AuthInfo::CopyFrom(const Data& source) {
    Data::CopyFrom(source);
    const auto* other = dynamic_cast<const AuthInfo*>(&source);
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

void AuthInfo::SetUserName(std::u16string text) {
    userName_ = std::move(text);
    encUserName_.clear();
    Encrypt(userName_, encUserName_);
}

void AuthInfo::SetPassword(std::u16string text) {
    password_ = std::move(text);
    encPassword_.clear();
    Encrypt(password_, encPassword_);
}

void AuthInfo::SetEncryptedUserName(std::span<const BYTE> bytes) {
    if (!bytes.data())
        return;
    encUserName_.assign(bytes.begin(), bytes.end());
    Decrypt(encUserName_, userName_);
}

void AuthInfo::SetEncryptedPassword(std::span<const BYTE> bytes) {
    if (!bytes.data())
        return;
    encPassword_.assign(bytes.begin(), bytes.end());
    Decrypt(encPassword_, password_);
}

// No cipher is built yet: nothing is encrypted or decrypted.
bool AuthInfo::Encrypt(std::u16string_view, std::vector<BYTE>&) {
    return false;
}

bool AuthInfo::Decrypt(std::span<const BYTE>, std::u16string&) {
    return false;
}
