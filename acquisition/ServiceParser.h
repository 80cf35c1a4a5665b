// The service-locator answer: one address read from a small XML answer of the maker's service.
#pragma once

#include "acquisition/XMLParser.h"

#include <cstdint>
#include <string>

enum ServiceParseMode : int32_t {
    SVCPARSE_OPML_URL = 0,    // result / opml / url
    SVCPARSE_SERVICE_URL = 1, // result / service / memberSvcUrl
};

class CServiceParser : public CXMLParser {
public:
    CServiceParser() = default;
    ~CServiceParser() override = default;

    int32_t GetMode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode; }

    // The address the mode asks for; empty when nothing is loaded or an element is missing.
    std::u16string GetResultUrl();

private:
    int32_t mode_ = SVCPARSE_SERVICE_URL;
};
