// The maker's channel directory: asked for the suggested channel list of a reader, it answers with
// the address of an OPML list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The directory's lists, below the service address.
inline constexpr std::u16string_view DIRECTORY_DEFAULT_NEWS = u"/remoting/zavive/findDefaultChannel.cmd";
inline constexpr std::u16string_view DIRECTORY_DEFAULT_PODCASTS = u"/remoting/zavive/findDefaultPodcast.cmd";
inline constexpr std::u16string_view DIRECTORY_NEWS_HIGHLIGHTS = u"/remoting/zavive/findResCenterChannel.cmd";
inline constexpr std::u16string_view DIRECTORY_PODCAST_HIGHLIGHTS =
    u"/remoting/zavive/findMedCenterPodcast.cmd";

struct ChannelDirectoryAnswer {
    // The service gave an answer (HTTP 200).
    bool answered = false;
    // The OPML list the answer names; empty when it names none.
    std::u16string listAddress;
};

// The path of the list the welcome wizard (default lists) or the new-channel wizard (highlights)
// asks for, by category (KIND_PODCAST, else news).
std::u16string_view ChannelDirectoryPath(bool welcome, uint32_t category);

// Posts the request to `serviceAddress` + the list's path on the calling thread, with the form
// field "localeId" holding the UI language id in decimal, the user agent "Nuvra" and no error
// boxes.
ChannelDirectoryAnswer RequestChannelDirectory(const std::u16string& serviceAddress, bool welcome,
                                               uint32_t category);
