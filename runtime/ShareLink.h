// The link to the maker's share page that names a shared channel or entry, opened in the
// platform browser by the share commands.
#pragma once

#include <string>
#include <string_view>

// Asks the service locator of the program's web service (one request on the calling thread) for
// the share host, falling back to the web service host itself, and builds
// host + "/share/mshare.jsp?mediaType=...&url=...&title=...&description=...&language_gui=...".
// The description loses its markup and is cut to 50 characters; every value is escaped whole.
std::u16string BuildShareLink(std::u16string_view mediaKind, std::u16string_view address,
                              std::u16string_view title, std::u16string_view description);
