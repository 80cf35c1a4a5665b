#include "acquisition/OpmlParser.h"

#include "acquisition/CodePage.h"
#include "platform/xml/XmlDom.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "storage/PodChannel.h"
#include "storage/ResourcePool.h"

#include <memory>
#include <vector>

namespace {

// What a recovered list gives: its outlines below the body, then their attributes.
std::pair<size_t, size_t> ListYield(const XMLDOMNode& root) {
    std::pair<size_t, size_t> yield;
    std::vector<XMLDOMNode> stack = root.selectNodes(u"body");
    while (!stack.empty()) {
        const XMLDOMNode node = stack.back();
        stack.pop_back();
        for (const XMLDOMNode& outline : node.selectNodes(u"outline")) {
            ++yield.first;
            yield.second += outline.attributes().size();
            stack.push_back(outline);
        }
    }
    return yield;
}

} // namespace

std::unique_ptr<Channel> COpmlParser::NewChannel() const {
    if (channelClass_ == 1)
        return std::make_unique<Channel>();
    return std::make_unique<PodChannel>();
}

bool COpmlParser::LoadXmlFile(const std::u16string& path) {
    const std::optional<std::string> bytes = ReadDeviceFile(path);
    return bytes && LoadXmlUtf8(ListAsUtf8(*bytes));
}

bool COpmlParser::LoadXmlUtf8(std::string_view text) {
    recovered_ = false;
    if (CXMLParser::LoadXmlUtf8(text))
        return true;
    // The body stands right under the root: its start closes a head left open.
    static constexpr std::u16string_view kRoot[] = {u"opml"};
    static constexpr std::string_view kBody[] = {"body"};
    recovered_ = LoadRecoveringUtf8(text, kRoot, kBody, ListYield);
    return recovered_;
}

int COpmlParser::Import(HandleList& handles) {
    if (!document_)
        return 0;
    try {
        XMLDOMNode root = GetRootNamed(u"opml", u"illegal opml format!!");
        // A list written with a second body holds its feeds there too.
        for (const XMLDOMNode& body : root.selectNodes(u"body"))
            if (!ReadOutlines(body, &handles))
                ThrowReadError(u"parse Outline Children fail");
        return 1;
    } catch (...) {
        return 0;
    }
}

bool COpmlParser::ReadOutlines(const XMLDOMNode& node, HandleList* handles) {
    if (!node || !handles)
        return false;
    // Folders nest at most as deep as the XML loader's depth limit lets a document be.
    for (XMLDOMNode& outline : node.selectNodes(u"outline")) {
        if (!ReadOutline(outline, *handles))
            ThrowReadError(u"parse Outline Children fail");
        // Read once, it goes: a long list never holds its whole tree beside all its channels.
        outline.remove();
    }
    return true;
}

bool COpmlParser::ReadOutline(const XMLDOMNode& outline, HandleList& handles) {
    const std::u16string title = GetAttribute(outline, u"title");
    const std::u16string type = GetAttribute(outline, u"type");
    if (type.empty() && !title.empty()) {
        if (folderEntries_ == 1)
            AddFolderEntry(title, handles);
        return ReadOutlines(outline, &handles);
    }
    std::unique_ptr<Channel> channel = NewChannel();
    const std::u16string text = GetAttribute(outline, u"text");
    channel->SetTitle(text);
    channel->SetHtmlUrl(GetAttribute(outline, u"htmlUrl"));
    channel->SetXmlUrl(GetAttribute(outline, u"xmlUrl"));
    if (auto* pod = dynamic_cast<PodChannel*>(channel.get()))
        pod->SetFilePath(text);
    // A feed's outline is no folder: in a recovered list, outlines inside it are ones that came
    // after it while it was left open (an end tag closes it only at the end of its folder or body).
    const bool holdsLeftOpen = recovered_ && !channel->GetXmlUrl().empty();
    if (!channel->GetTitle().empty())
        handles.push_back(channel.release()->GetHandle()); // the caller owns it from here on
    return !holdsLeftOpen || ReadOutlines(outline, &handles);
}

void COpmlParser::AddFolderEntry(const std::u16string& title, HandleList& handles) {
    std::unique_ptr<Channel> folder = NewChannel();
    folder->SetTitle(title);
    handles.push_back(folder.release()->GetHandle());
}

void COpmlParser::Export(const std::u16string& path, const HandleList& handles) {
    if (!document_)
        return;
    XMLDOMDocument& doc = *document_;
    XMLDOMNode opml = doc.createElement(u"opml");
    if (!opml || !opml.setAttribute(u"xmlns:itunes", ITUNES_NAMESPACE) || !doc.setDocumentElement(opml))
        return;
    XMLDOMNode head = doc.createElement(u"head");
    if (!head || !opml.appendChild(head))
        return;
    XMLDOMNode title = doc.createElement(u"title");
    if (!title || !head.appendChild(title))
        return;
    XMLDOMNode titleText = doc.createTextNode(LoadLocalizedString(IDS_MY_SUBSCRIBED_CHANNELS));
    if (!titleText || !title.appendChild(titleText))
        return;
    XMLDOMNode body = doc.createElement(u"body");
    if (!body || !opml.appendChild(body))
        return;
    std::vector<Data*> objects;
    ResourcePool::GetInstance().GetDataList(handles, objects);
    for (Data* data : objects) {
        auto* channel = dynamic_cast<Channel*>(data);
        if (!channel)
            continue;
        XMLDOMNode outline = doc.createElement(u"outline");
        if (!outline || !outline.setAttribute(u"type", u"rss") ||
            !outline.setAttribute(u"text", channel->GetTitle()) ||
            !outline.setAttribute(u"xmlUrl", channel->GetXmlUrl()) ||
            !outline.setAttribute(u"htmlUrl", channel->GetHtmlUrl()) || !body.appendChild(outline))
            return;
    }
    doc.save(path);
}
