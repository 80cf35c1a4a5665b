#include "platform/xml/XmlDom.h"

#include "platform/files/Device.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlRepair.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/valid.h>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace {

// Nothing outside the document is ever read: no DTDs, no external entities, no network.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
    });
}

// What a parse complained of: its first error, and whether it left text out.
struct ParseReport {
    std::u16string firstError;
    bool droppedText = false;
};

void KeepFirstError(void* user, xmlErrorPtr error) {
    auto* report = static_cast<ParseReport*>(user);
    if (!error)
        return;
    // A reference to an entity nobody declared (possible when a DTD is named but not read) is
    // dropped by the parser with only this complaint; its text would go missing without a word.
    if (error->code == XML_WAR_UNDECLARED_ENTITY)
        report->droppedText = true;
    if (report->firstError.empty() && error->message && error->level >= XML_ERR_ERROR) {
        std::string msg = error->message;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        report->firstError = Utf8ToWide(msg + " (line " + std::to_string(error->line) + ")");
    }
}

const char* Chars(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}
const xmlChar* XChars(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

std::u16string FromXml(const xmlChar* s) {
    return s ? Utf8ToWide(Chars(s)) : std::u16string();
}

// The RSS 0.91 DOCTYPE names a DTD that declares the HTML 4 entities ("&eacute;"). That DTD is
// never read, so its entities come from libxml2's own HTML 4 table.
bool NamesHtmlEntityDtd(const xmlDtd* dtd) {
    if (!dtd)
        return false;
    const std::string_view publicId = dtd->ExternalID ? Chars(dtd->ExternalID) : "";
    const std::string_view systemId = dtd->SystemID ? Chars(dtd->SystemID) : "";
    return publicId == "-//Netscape Communications//DTD RSS 0.91//EN" || systemId.ends_with("/rss-0.91.dtd");
}

xmlEntityPtr GetEntityOrHtmlEntity(void* context, const xmlChar* name) {
    if (xmlEntityPtr declared = xmlSAX2GetEntity(context, name))
        return declared;
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    xmlDocPtr doc = ctxt ? ctxt->myDoc : nullptr;
    if (!doc || !NamesHtmlEntityDtd(doc->intSubset))
        return nullptr;
    const htmlEntityDesc* html = htmlEntityLookup(name);
    if (!html || html->value > 0xFFFF)
        return nullptr;
    // Declared on first use, as the DTD would have declared it; a document without a DOCTYPE gets
    // an empty one to hold them.
    if (!doc->intSubset && !xmlCreateIntSubset(doc, nullptr, nullptr, nullptr))
        return nullptr;
    const std::string text = WideToUtf8(std::u16string(1, static_cast<char16_t>(html->value)));
    return xmlAddDocEntity(doc, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, XChars(text));
}

// Characters XML 1.0 cannot carry are dropped, so whatever is saved loads again.
std::string ToXmlText(std::u16string_view text) {
    std::u16string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                clean += c;
                clean += text[++i];
            }
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            continue;
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            continue;
        clean += c;
    }
    return WideToUtf8(clean);
}

std::string QualifiedName(const xmlNode* node) {
    std::string name = node->name ? Chars(node->name) : "";
    if (node->ns && node->ns->prefix)
        return std::string(Chars(node->ns->prefix)) + ":" + name;
    return name;
}

bool IsBlank(const xmlChar* s) {
    if (!s)
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

// Drops text nodes of blanks only, walking without recursion.
void StripBlankText(xmlNode* root) {
    std::vector<xmlNode*> stack{root};
    while (!stack.empty()) {
        xmlNode* node = stack.back();
        stack.pop_back();
        for (xmlNode* c = node->children; c;) {
            xmlNode* next = c->next;
            if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            } else if (c->type == XML_ELEMENT_NODE) {
                stack.push_back(c);
            }
            c = next;
        }
    }
}

} // namespace

// ---- XMLDOMNode ----

DOMNodeType XMLDOMNode::nodeType() const {
    if (!node_)
        return NODE_INVALID;
    switch (node_->type) {
    case XML_ELEMENT_NODE:
        return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
        return NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
        return NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
        return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
        return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE:
        return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
        return NODE_DOCUMENT;
    default:
        return NODE_INVALID;
    }
}

std::u16string XMLDOMNode::nodeName() const {
    switch (nodeType()) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
        return Utf8ToWide(QualifiedName(node_));
    case NODE_TEXT:
        return u"#text";
    case NODE_CDATA_SECTION:
        return u"#cdata-section";
    case NODE_COMMENT:
        return u"#comment";
    case NODE_DOCUMENT:
        return u"#document";
    case NODE_PROCESSING_INSTRUCTION:
    case NODE_ENTITY_REFERENCE:
        return FromXml(node_->name);
    default:
        return {};
    }
}

std::u16string XMLDOMNode::nodeValue() const {
    switch (nodeType()) {
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
        return FromXml(node_->content);
    case NODE_ATTRIBUTE: {
        xmlChar* v = xmlNodeGetContent(node_);
        std::u16string out = FromXml(v);
        xmlFree(v);
        return out;
    }
    default:
        return {};
    }
}

std::u16string XMLDOMNode::text() const {
    if (!node_)
        return {};
    xmlChar* v = xmlNodeGetContent(node_);
    if (!v)
        return {};
    // Blanks are ASCII: trimming the UTF-8 text first saves converting and copying them.
    std::string_view text(Chars(v));
    const size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    std::u16string out = Utf8ToWide(text);
    xmlFree(v);
    return out;
}

XMLDOMNode XMLDOMNode::firstChild() const {
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE)
        return {};
    return XMLDOMNode(node_->children);
}

XMLDOMNode XMLDOMNode::nextSibling() const {
    return node_ ? XMLDOMNode(node_->next) : XMLDOMNode();
}

XMLDOMNode XMLDOMNode::parentNode() const {
    return node_ ? XMLDOMNode(node_->parent) : XMLDOMNode();
}

std::vector<XMLDOMNode> XMLDOMNode::childNodes() const {
    std::vector<XMLDOMNode> out;
    for (XMLDOMNode c = firstChild(); c; c = c.nextSibling())
        out.push_back(c);
    return out;
}

XMLDOMNode XMLDOMNode::selectSingleNode(std::u16string_view name) const {
    std::string want = WideToUtf8(name);
    for (xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (want == "*" || QualifiedName(c) == want))
            return XMLDOMNode(c);
    return {};
}

std::vector<XMLDOMNode> XMLDOMNode::selectNodes(std::u16string_view name) const {
    std::vector<XMLDOMNode> out;
    std::string want = WideToUtf8(name);
    for (xmlNode* c = node_ ? node_->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (want == "*" || QualifiedName(c) == want))
            out.emplace_back(c);
    return out;
}

bool XMLDOMNode::getAttribute(std::u16string_view name, std::u16string& value) const {
    if (!node_ || node_->type != XML_ELEMENT_NODE)
        return false;
    std::string want = WideToUtf8(name);
    for (xmlAttr* a = node_->properties; a; a = a->next) {
        if (QualifiedName(reinterpret_cast<xmlNode*>(a)) == want) {
            xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
            value = FromXml(v);
            xmlFree(v);
            return true;
        }
    }
    // Namespace declarations are attributes in the DOM's view.
    for (xmlNs* ns = node_->nsDef; ns; ns = ns->next) {
        std::string declared = ns->prefix ? "xmlns:" + std::string(Chars(ns->prefix)) : "xmlns";
        if (declared == want) {
            value = FromXml(ns->href);
            return true;
        }
    }
    return false;
}

std::vector<std::pair<std::u16string, std::u16string>> XMLDOMNode::attributes() const {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    if (!node_ || node_->type != XML_ELEMENT_NODE)
        return out;
    for (xmlNs* ns = node_->nsDef; ns; ns = ns->next)
        out.emplace_back(Utf8ToWide(ns->prefix ? "xmlns:" + std::string(Chars(ns->prefix)) : "xmlns"),
                         FromXml(ns->href));
    for (xmlAttr* a = node_->properties; a; a = a->next) {
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        out.emplace_back(Utf8ToWide(QualifiedName(reinterpret_cast<xmlNode*>(a))), FromXml(v));
        xmlFree(v);
    }
    return out;
}

bool XMLDOMNode::setAttribute(std::u16string_view name, std::u16string_view value) {
    if (!node_ || node_->type != XML_ELEMENT_NODE || name.empty())
        return false;
    std::string n = ToXmlText(name), v = ToXmlText(value);
    return xmlSetProp(node_, XChars(n), XChars(v)) != nullptr;
}

XMLDOMNode XMLDOMNode::appendChild(XMLDOMNode child) {
    if (!node_ || !child.node_ || node_->type != XML_ELEMENT_NODE || child.node_->parent ||
        child.node_->doc != node_->doc)
        return {};
    // xmlAddChild merges adjacent text nodes and may free the child; keep the node we are given.
    if (child.node_->type == XML_TEXT_NODE && node_->last && node_->last->type == XML_TEXT_NODE) {
        xmlNodeAddContent(node_->last, child.node_->content);
        xmlUnlinkNode(child.node_);
        return XMLDOMNode(node_->last);
    }
    return XMLDOMNode(xmlAddChild(node_, child.node_));
}

void XMLDOMNode::remove() {
    if (!node_ || node_->type == XML_DOCUMENT_NODE)
        return;
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

// ---- XMLDOMDocument ----

XMLDOMDocument::XMLDOMDocument() {
    InitLibxml();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

XMLDOMDocument::~XMLDOMDocument() {
    FreeDocument();
}

void XMLDOMDocument::FreeDocument() {
    for (xmlNode* n : created_)
        if (!n->parent && (!doc_ || xmlDocGetRootElement(doc_) != n))
            xmlFreeNode(n);
    created_.clear();
    if (doc_)
        xmlFreeDoc(doc_);
    doc_ = nullptr;
}

bool XMLDOMDocument::Fail(std::u16string why) {
    InitLibxml();
    FreeDocument();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    parseError_ = std::move(why);
    return false;
}

bool XMLDOMDocument::Parse(std::string_view bytes, const char* encoding, int extraOptions) {
    InitLibxml();
    FreeDocument();
    parseError_.clear();
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return Fail(u"document too large");
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return Fail(u"out of memory");
    // Errors go to this thread's structured handler, which keeps the first one for parseError.
    ParseReport report;
    xmlSetStructuredErrorFunc(&report, KeepFirstError);
    if (ctxt->sax)
        ctxt->sax->getEntity = GetEntityOrHtmlEntity;
    const bool recovering = (extraOptions & XML_PARSE_RECOVER) != 0;
    int options = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions;
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
    // Some errors stop the parser without marking the document ill-formed (a text node over the
    // size limit): what was read so far is no document either.
    const bool stopped = ctxt->disableSAX != 0 || ctxt->errNo == XML_ERR_NO_MEMORY;
    // A recovering parse keeps what it read, but not what a limit cut short.
    bool ok = doc && (recovering || (ctxt->wellFormed && !report.droppedText)) && !stopped &&
              xmlDocGetRootElement(doc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlFreeParserCtxt(ctxt);
    if (!ok) {
        if (doc)
            xmlFreeDoc(doc);
        std::u16string why = report.droppedText ? u"undeclared entity" : report.firstError;
        return Fail(why.empty() ? u"not a well-formed document" : std::move(why));
    }
    doc_ = doc;
    parseError_.clear(); // recoverable complaints (an undeclared prefix) are no failure
    StripBlankText(xmlDocGetRootElement(doc_));
    return true;
}

std::optional<std::string> ReadDeviceFile(std::u16string_view devicePath) {
    const std::filesystem::path host = DevicePathToHost(devicePath);
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read into a string of the file's size: grown by doubling it would take up to twice that
    // beside the tree that the parse builds.
    std::string bytes;
    std::error_code error;
    if (const auto size = std::filesystem::file_size(host, error); !error)
        bytes.reserve(size);
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    return bytes;
}

bool XMLDOMDocument::load(std::u16string_view devicePath) {
    const std::optional<std::string> bytes = ReadDeviceFile(devicePath);
    return bytes ? Parse(*bytes, nullptr, 0) : Fail(u"file not found");
}

bool XMLDOMDocument::loadXML(std::u16string_view text) {
    // The text is decoded already; drop a byte-order mark and any declared encoding.
    if (!text.empty() && text.front() == u'\xFEFF')
        text.remove_prefix(1);
    return Parse(WideToUtf8(text), "UTF-8", XML_PARSE_IGNORE_ENC);
}

bool XMLDOMDocument::loadUtf8(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return Parse(text, "UTF-8", XML_PARSE_IGNORE_ENC);
}

bool XMLDOMDocument::loadUtf8Recovering(std::string_view text, std::span<const std::string_view> unnested) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::optional<std::string> repaired = XmlRepair::Repair(text, unnested);
    if (!repaired)
        return Fail(u"document ends before its root element closes");
    return loadUtf8ByRecovery(*repaired);
}

bool XMLDOMDocument::loadUtf8ByRecovery(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return Parse(XmlRepair::QuietComments(text), "UTF-8", XML_PARSE_IGNORE_ENC | XML_PARSE_RECOVER);
}

bool XMLDOMDocument::loadBytes(std::string_view bytes) {
    return Parse(bytes, nullptr, 0);
}

XMLDOMNode XMLDOMDocument::documentElement() const {
    return XMLDOMNode(doc_ ? xmlDocGetRootElement(doc_) : nullptr);
}

XMLDOMNode XMLDOMDocument::setDocumentElement(XMLDOMNode element) {
    if (!doc_ || !element || element.raw()->doc != doc_ || element.raw()->type != XML_ELEMENT_NODE ||
        element.raw()->parent)
        return {};
    xmlNode* old = xmlDocSetRootElement(doc_, element.raw());
    if (old) {
        xmlUnlinkNode(old);
        created_.push_back(old); // freed with the document
    }
    return element;
}

XMLDOMNode XMLDOMDocument::createElement(std::u16string_view name) {
    if (!doc_ || name.empty())
        return {};
    std::string n = ToXmlText(name);
    xmlNode* node = xmlNewDocNode(doc_, nullptr, XChars(n), nullptr);
    if (node)
        created_.push_back(node);
    return XMLDOMNode(node);
}

XMLDOMNode XMLDOMDocument::createTextNode(std::u16string_view text) {
    if (!doc_)
        return {};
    std::string t = ToXmlText(text);
    xmlNode* node = xmlNewDocText(doc_, XChars(t));
    if (node)
        created_.push_back(node);
    return XMLDOMNode(node);
}

XMLDOMNode XMLDOMDocument::createCDATASection(std::u16string_view text) {
    if (!doc_)
        return {};
    std::string t = ToXmlText(text);
    xmlNode* node = xmlNewCDataBlock(doc_, XChars(t), static_cast<int>(t.size()));
    if (node)
        created_.push_back(node);
    return XMLDOMNode(node);
}

std::string XMLDOMDocument::saveToBytes() const {
    if (!doc_)
        return {};
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, "UTF-8", 1);
    std::string out = mem ? std::string(Chars(mem), static_cast<size_t>(size)) : std::string();
    xmlFree(mem);
    return out;
}

bool XMLDOMDocument::save(std::u16string_view devicePath) const {
    if (!doc_ || !xmlDocGetRootElement(doc_))
        return false;
    std::string bytes = saveToBytes();
    std::filesystem::path host = DevicePathToHost(devicePath);
    if (host.empty())
        return false;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::u16string XMLDOMDocument::xml() const {
    return Utf8ToWide(saveToBytes());
}
