// A small XML DOM over libxml2 with what the system's readers and writers call.
//
// Loading never touches the network, never loads a DTD or an external entity (internal entities
// are expanded), and keeps libxml2's limits, so hostile documents fail cleanly. A load fails when
// the parser stopped early, even without calling the document ill-formed (a text node over the
// size limit), and when it would drop a reference to an entity nobody declared; the HTML 4
// entities that the RSS 0.91 DOCTYPE's DTD declares are read without that DTD. As in the
// platform's DOM with white space not preserved, text nodes of blanks only are dropped on load.
// Names are qualified as written in the document ("itunes:image", "rdf:RDF").
#pragma once

#include "platform/kernel/Types.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

enum DOMNodeType : DWORD {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
};

// A view of one node; valid while its document lives. A default-made node is null.
class XMLDOMNode {
public:
    XMLDOMNode() = default;
    explicit XMLDOMNode(_xmlNode* node) : node_(node) {}
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const XMLDOMNode&, const XMLDOMNode&) = default;

    DOMNodeType nodeType() const;
    // Elements: the qualified name; others: "#text", "#cdata-section", "#comment", the target.
    std::u16string nodeName() const;
    // Text of a text, CDATA, comment or processing-instruction node; empty for elements.
    std::u16string nodeValue() const;
    // All text below the node (CDATA included), blanks at both ends removed.
    std::u16string text() const;

    XMLDOMNode firstChild() const;
    XMLDOMNode nextSibling() const;
    XMLDOMNode parentNode() const;
    std::vector<XMLDOMNode> childNodes() const;
    // The first, or every, child element with this qualified name ("*" for any element).
    XMLDOMNode selectSingleNode(std::u16string_view name) const;
    std::vector<XMLDOMNode> selectNodes(std::u16string_view name) const;

    // The attribute by qualified name ("rdf:about", "xmlns:itunes"); false when it is absent.
    bool getAttribute(std::u16string_view name, std::u16string& value) const;
    std::vector<std::pair<std::u16string, std::u16string>> attributes() const;

    // Building (nodes made by the same document). Characters that XML cannot carry are dropped.
    bool setAttribute(std::u16string_view name, std::u16string_view value);
    XMLDOMNode appendChild(XMLDOMNode child);
    // Takes the node, with everything below it, out of its document and frees it at once; this
    // view and any view of a node below it are invalid afterwards.
    void remove();

    _xmlNode* raw() const { return node_; }

private:
    _xmlNode* node_ = nullptr;
};

// Every load takes time and memory that grow with its input: a strict load ends at its first fatal
// error; a tag's attributes past its 128th and entity declarations past the 10,000th are left out;
// references expand to no more than the document's own size (and half of libxml2's bound on one
// text), text-only entities as characters. UTF-8 text is read without a converter, so libxml2's
// 10 MB look-back limit does not apply to it.
class XMLDOMDocument {
public:
    XMLDOMDocument();
    ~XMLDOMDocument();
    XMLDOMDocument(const XMLDOMDocument&) = delete;
    XMLDOMDocument& operator=(const XMLDOMDocument&) = delete;

    // A device path ("\Nuvra2\Temp\x.xml"); the declared encoding (or a byte-order mark) is honoured.
    bool load(std::u16string_view devicePath);
    // Text already decoded: an encoding declaration in it is ignored.
    bool loadXML(std::u16string_view text);
    // The same text as UTF-8 bytes (one leading byte-order mark dropped), parsed as it stands.
    bool loadUtf8(std::string_view text);
    // loadUtf8 for a document that is whole but not well-formed, read by the parser's recovery once
    // XmlRepair::Repair has put its text right (`unnested` as there). The same bounds hold (no
    // network, no external entity, the size limits). False when the text ends before its root
    // element closes (a document cut short) or nothing with a root came of it.
    bool loadUtf8Recovering(std::string_view text, std::span<const std::string_view> unnested = {});
    // The text read by the parser's own recovery as it stands (XmlRepair::QuietComments only).
    // References expand to `expansionBudget` bytes at most (SIZE_MAX: the size of `text`).
    bool loadUtf8ByRecovery(std::string_view text, size_t expansionBudget = SIZE_MAX);
    // What references in a repaired text may expand to: the size of the text it was made from, less
    // what the repair already spelled out.
    static size_t RepairedExpansionBudget(std::string_view original, std::string_view repaired);
    // Raw bytes as they came from a file or the network; the declared encoding is honoured.
    bool loadBytes(std::string_view bytes);
    // Why the last load failed; empty after a good one.
    const std::u16string& parseError() const { return parseError_; }

    XMLDOMNode documentElement() const;
    // Makes this element the document's root, replacing any earlier one.
    XMLDOMNode setDocumentElement(XMLDOMNode element);
    XMLDOMNode createElement(std::u16string_view name);
    XMLDOMNode createTextNode(std::u16string_view text);
    XMLDOMNode createCDATASection(std::u16string_view text);

    // UTF-8 with an XML declaration, indented.
    bool save(std::u16string_view devicePath) const;
    std::string saveToBytes() const;
    std::u16string xml() const;

private:
    // References in `bytes` expand to `expansionBudget` bytes at most (SIZE_MAX: the size of
    // `bytes`), and never past half of libxml2's bound on one text; past that a strict parse fails
    // and a recovering one leaves them out.
    bool Parse(std::string_view bytes, const char* encoding, int extraOptions,
               size_t expansionBudget = SIZE_MAX);
    // A load that failed for `why`: an empty document is left.
    bool Fail(std::u16string why);
    void FreeDocument();

    _xmlDoc* doc_ = nullptr;
    std::vector<_xmlNode*> created_; // made here; freed with the document unless attached
    std::u16string parseError_;
};

// The bytes of a file at a device path as they are; none when it cannot be opened.
std::optional<std::string> ReadDeviceFile(std::u16string_view devicePath);
