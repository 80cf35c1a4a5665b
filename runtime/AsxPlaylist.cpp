/*
 * Builds an ASX 3.0 XML playlist of a channel's podcast episodes, saves it in the temporary folder
 * and hands its path to a program starter that can be replaced. BuildAsxPlaylist looks the channel
 * up in the resource pool and writes the root, the encoding param and the title, then one Entry
 * with a Title and a Ref for each PodItem child. WriteAsxPlaylist calls it, saves the document,
 * then calls whichever starter SetPlaylistPlayerStarter stored last. The starter is shared state
 * behind g_starterLock and is copied out before the call, so replacing it cannot affect a start
 * already under way.
 */
#include "runtime/AsxPlaylist.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"
#include "storage/Channel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <mutex>
#include <vector>

namespace {

std::mutex g_starterLock;
// Empty until a starter is installed; while it is empty, WriteAsxPlaylist saves the file but
// starts nothing.
ProgramStarter g_starter;

XMLDOMNode AppendElement(XMLDOMDocument& doc, XMLDOMNode& parent, std::u16string_view name) {
    XMLDOMNode element = doc.createElement(name);
    // Returns the appended child, or an empty node when creation failed, so callers can test the
    // result as a bool.
    return element ? parent.appendChild(element) : XMLDOMNode();
}

bool AppendTitle(XMLDOMDocument& doc, XMLDOMNode& parent, std::u16string_view title) {
    XMLDOMNode element = AppendElement(doc, parent, u"Title");
    XMLDOMNode text = doc.createTextNode(title);
    // The text node is created even when the element failed; the && chain returns false if any of
    // the three steps failed.
    return element && text && element.appendChild(text);
}

// Folder and file joined with exactly one backslash between them.
std::u16string JoinDevicePath(std::u16string folder, std::u16string_view name) {
    // Example: "C:\Pods" with "ep.mp3" gets a backslash and gives "C:\Pods\ep.mp3"; an empty side
    // is joined unchanged.
    if (!folder.empty() && folder.back() != u'\\' && !name.empty() && name.front() != u'\\')
        folder += u'\\';
    // Example: "C:\Pods\" with "\ep.mp3" drops the name's one leading backslash.
    if (!folder.empty() && folder.back() == u'\\' && !name.empty() && name.front() == u'\\')
        name.remove_prefix(1);
    return folder + std::u16string(name);
}

} // namespace

void SetPlaylistPlayerStarter(ProgramStarter starter) {
    std::lock_guard guard(g_starterLock);
    g_starter = std::move(starter);
}

bool BuildAsxPlaylist(uint32_t channelHandle, XMLDOMDocument& doc) {
    ResourcePool& pool = ResourcePool::GetInstance();
    // A stale handle, or a handle naming some other kind of data, gives nullptr.
    auto* channel = dynamic_cast<Channel*>(pool.GetDataByHandle(channelHandle));
    if (!channel)
        return false;
    XMLDOMNode asx = doc.createElement(u"ASX");
    // The attribute is set before the root is installed; any failure returns false and leaves the
    // document partly built.
    if (!asx || !asx.setAttribute(u"Version", u"3.0") || !doc.setDocumentElement(asx))
        return false;
    XMLDOMNode param = AppendElement(doc, asx, u"param");
    if (!param || !param.setAttribute(u"name", u"encoding") || !param.setAttribute(u"value", u"utf-8") ||
        !AppendTitle(doc, asx, channel->GetTitle()))
        return false;
    HandleList children;
    channel->GetChildHandles(children);
    std::vector<Data*> entries;
    pool.GetDataList(children, entries);
    // Read once; every Ref is this folder joined with the episode's local file path, whether or
    // not the episode has been downloaded.
    const std::u16string podcastFolder = CRegData::GetInstance().GetPodcastPath();
    for (Data* data : entries) {
        auto* episode = dynamic_cast<PodItem*>(data);
        if (!episode)
            continue; // only podcast episodes play
        XMLDOMNode entry = AppendElement(doc, asx, u"Entry");
        if (!entry || !AppendTitle(doc, entry, episode->GetTitle()))
            return false;
        XMLDOMNode ref = AppendElement(doc, entry, u"Ref");
        const std::u16string file = JoinDevicePath(podcastFolder, episode->GetLocalFilePath());
        // The device path is mapped to a host path, and its UTF-8 form is widened back to UTF-16
        // for the attribute.
        if (!ref || !ref.setAttribute(u"href", Utf8ToWide(DevicePathToHost(file).string())))
            return false;
    }
    return true;
}

std::u16string WriteAsxPlaylist(uint32_t channelHandle) {
    XMLDOMDocument doc;
    if (!BuildAsxPlaylist(channelHandle, doc))
        return {};
    // The name is fixed, so each call overwrites the previous playlist.
    const std::u16string path = JoinDevicePath(GetTempPath(), u"playlist.asx");
    if (!doc.save(path))
        return {};
    ProgramStarter starter;
    {
        std::lock_guard guard(g_starterLock);
        starter = g_starter;
    }
    // The starter's result is ignored: the path is returned whether or not the player started.
    if (starter)
        starter(u"wmplayer.exe", u"\"" + path + u"\"");
    return path;
}
