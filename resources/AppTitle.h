// The main window's title, by which the sync bridge and a second start find the running reader.
#pragma once

inline constexpr char16_t APP_TITLE[] = u"Nuvra Zavive";
