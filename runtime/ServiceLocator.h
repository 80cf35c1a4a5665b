// Where the maker's web service lives: its host from the settings, and the service address its
// locator names.
#pragma once

#include <string>
#include <string_view>

// The path the service locator answers on, below the program's web service host.
inline constexpr std::u16string_view SERVICE_LOCATOR_PATH = u"/remoting/findServiceUrl.cmd";

// The program's web service host (GSERVERDOMAIN) as an address with its scheme and without a final
// slash.
std::u16string GetWebServiceHost();

// Asks the service locator on the web service host (one request on the calling thread, user agent
// "Nuvra", no error boxes) and answers the service address it names, without a final slash; the web
// service host itself when the locator did not answer or named no http or https address.
std::u16string FindServiceAddress();
