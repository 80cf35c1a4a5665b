// Helpers of the tests of the cryptography calls and of the credential cipher.
#pragma once

#include "platform/crypto/Crypto.h"

#include <string>
#include <string_view>
#include <vector>

namespace cryptotest {

inline std::vector<BYTE> FromHex(std::string_view hex) {
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::vector<BYTE>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Makes the named cryptography call fail while it lives.
class ScopedCryptFault {
public:
    explicit ScopedCryptFault(std::string call)
        : previous_(SetCryptFaultHook([call](std::string_view name) { return name == call; })) {}
    ~ScopedCryptFault() { SetCryptFaultHook(previous_); }
    ScopedCryptFault(const ScopedCryptFault&) = delete;
    ScopedCryptFault& operator=(const ScopedCryptFault&) = delete;

private:
    CryptFaultHook previous_;
};

} // namespace cryptotest
