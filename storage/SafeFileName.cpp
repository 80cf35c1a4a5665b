#include "storage/SafeFileName.h"

#include <algorithm>

std::u16string MakeSafeFileName(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        switch (c) {
        case u'<':
        case u'>':
        case u'"':
        case u'/':
        case u'\\':
        case u'|':
        case u'?':
        case u'*':
            out += u'_';
            break;
        case u':':
            out += u'\uFF1A';
            break;
        default:
            out += c < 0x20 ? u'_' : c; // control characters cannot be part of a device name
        }
    }
    if (out.find_first_not_of(u". ") == std::u16string::npos)
        out.assign(std::max<size_t>(out.size(), 1), u'_');
    return out;
}
