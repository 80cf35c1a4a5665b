// The ASX playlist handed to the media player: a channel's podcast episodes as "playlist.asx".
#pragma once

#include "platform/kernel/Types.h"
#include "platform/xml/XmlDom.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Starts a platform program with one command line ("wmplayer.exe", the playlist's path in double
// quotes); true when it started. The process layer installs the real one at start-up.
using ProgramStarter = std::function<bool(std::u16string_view program, std::u16string_view commandLine)>;
void SetPlaylistPlayerStarter(ProgramStarter starter);

// The playlist document of the channel: ASX 3.0 with the encoding param, the channel's title and
// one Entry per podcast episode in child order. Each Ref names the episode's downloaded file as the
// host's media player finds it. False when the handle names no channel.
bool BuildAsxPlaylist(uint32_t channelHandle, XMLDOMDocument& document);

// Saves the channel's playlist as playlist.asx in the temporary folder and starts the media player
// on it; nothing visible happens when it cannot be saved (the player is then not started). The
// playlist's device path, or empty when nothing was saved.
std::u16string WriteAsxPlaylist(uint32_t channelHandle);
