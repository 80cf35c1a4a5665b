// Debug output: stderr, silent unless NUVRA_DEBUG is set (or EnableDebugOutput was called).
#pragma once

#include "platform/text/Text.h"

// Messages longer than this many characters are cut there (marked with "...").
constexpr size_t kMaxDebugMessage = 1024;

void OutputDebugString(std::u16string_view text);
void EnableDebugOutput(bool on);
bool IsDebugOutputEnabled();

template <class... A> void DebugTrace(std::u16string_view fmt, const A&... args) {
    if (IsDebugOutputEnabled())
        OutputDebugString(FormatW(fmt, args...));
}
