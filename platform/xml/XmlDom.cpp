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
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/valid.h>
#include <memory>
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

// ---- What one load may cost ----
//
// libxml2 alone is quadratic in some documents: a strict parse goes on after its first fatal error
// (and scans to the end at each comment left open), one tag's attributes are checked and linked
// one against all, many entity names crowd its tables, and each reference to a declared entity
// copies and re-measures all the text before it. A load is kept linear in its input: a strict
// parse stops at its first fatal error, what is past the bounds below is left out before the
// parse, and references expand to no more than the document's own size.

constexpr size_t kMaxEntityDeclarations = 10000; // real feeds declare a handful at most
constexpr int kMaxEntityNesting = 40;            // libxml2's own bound on entities in entities
// What references in one document expand to at most, besides its own size: half of libxml2's
// bound on one text, so that what they add to a text does not make it too long to read.
constexpr size_t kMaxExpansion = XML_MAX_TEXT_LENGTH / 2;

// Whether a name (of an element or attribute) may start with `c`: a letter, '_', ':' or a byte of
// a longer character.
bool StartsName(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Where the declaration that starts at `from` ("<!ENTITY x 'a>b'>") ends: its closing '>',
// stepping over quoted literals; npos when the text ends first.
size_t DeclarationEnd(std::string_view text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'') {
            i = text.find(text[i], i + 1);
            if (i == std::string_view::npos)
                return i;
        } else if (text[i] == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The parts of `text` ([from, to) each) left out for the bounds: the attributes of a tag past
// kMaxTagAttributes, the entity declarations past kMaxEntityDeclarations. One pass over the text that
// reads its markup as libxml2 does as far as it is well-formed; it ends where a section, tag or
// declaration never closes, as the parse does.
std::vector<std::pair<size_t, size_t>> PartsPastBounds(std::string_view text) {
    constexpr size_t npos = std::string_view::npos;
    std::vector<std::pair<size_t, size_t>> past;
    size_t declarations = 0;
    for (size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        size_t end = npos;
        if (rest.starts_with("<!--")) {
            end = text.find("-->", at + 4);
            end = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            end = text.find("]]>", at + 9);
            end = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<?")) {
            end = text.find("?>", at + 2);
            end = end == npos ? npos : end + 2;
        } else if (rest.starts_with("<!DOCTYPE")) {
            const size_t close = MarkupDeclarationEnd(rest, [&](size_t i) {
                if (!rest.substr(i).starts_with("<!ENTITY") || ++declarations <= kMaxEntityDeclarations)
                    return;
                const size_t declarationEnd = DeclarationEnd(rest, i);
                if (declarationEnd != npos)
                    past.emplace_back(at + i, at + declarationEnd + 1);
            });
            end = close == npos ? npos : at + close + 1;
        } else if (rest.size() > 1 && (rest[1] == '/' || rest[1] == '!')) {
            end = text.find('>', at);
            end = end == npos ? npos : end + 1;
        } else if (!StartsName(rest.size() > 1 ? rest[1] : '\0')) {
            end = at + 1; // a '<' that opens nothing
        } else {
            // A start tag: its attributes counted, each with its value, up to '>' or "/>" (or, in a
            // tag left open, the next '<').
            size_t i = at + 1;
            size_t attributes = 0;
            size_t cutFrom = npos;
            while (i < text.size() && text[i] != '>' && text[i] != '<' && !text.substr(i).starts_with("/>")) {
                if (text[i] == '=') {
                    size_t value = text.find_first_not_of(" \t\r\n", i + 1);
                    if (value == npos)
                        return past;
                    if (text[value] == '"' || text[value] == '\'') {
                        const size_t close = text.find(text[value], value + 1);
                        if (close == npos)
                            return past;
                        i = close + 1;
                    } else {
                        i = value;
                    }
                    continue;
                }
                // An attribute starts after a blank.
                if ((text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') &&
                    StartsName(i + 1 < text.size() ? text[i + 1] : '\0') &&
                    ++attributes == kMaxTagAttributes + 1)
                    cutFrom = i;
                ++i;
            }
            if (i >= text.size())
                return past;
            if (cutFrom != npos)
                past.emplace_back(cutFrom, i);
            end = text[i] == '<' ? i : i + 1;
        }
        if (end == npos)
            break;
        at = end;
    }
    return past;
}

// `text` without the parts past the bounds; none when nothing is past them.
std::optional<std::string> WithinBounds(std::string_view text) {
    const std::vector<std::pair<size_t, size_t>> past = PartsPastBounds(text);
    if (past.empty())
        return std::nullopt;
    std::string kept;
    kept.reserve(text.size());
    size_t from = 0;
    for (const auto& [cut, to] : past) {
        kept.append(text.substr(from, cut - from));
        from = to;
    }
    kept.append(text.substr(from));
    return kept;
}

// One parse under way on this thread: what it reported, what its references may still expand to,
// and what stopping it kept alive.
struct LoadGuard {
    bool recovering = false;
    ParseReport report;
    size_t expansionLeft = 0; // bytes
    bool expansionRefused = false;
    std::unordered_map<const xmlEntity*, size_t> expandedSize;
    // A declared entity of text only, as a predefined one: libxml2 hands its text on as characters
    // instead of copying a node per reference and joining it to the text before (quadratic).
    std::unordered_map<const xmlEntity*, std::unique_ptr<xmlEntity>> asCharacters;
    std::vector<xmlParserInputBufferPtr> stoppedInputs;
    xmlChar noText[1] = {0};
    xmlEntity nothing{};

    LoadGuard() {
        nothing.type = XML_ENTITY_DECL;
        nothing.content = noText;
        nothing.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    }

    ~LoadGuard() {
        for (xmlParserInputBufferPtr input : stoppedInputs)
            xmlFreeParserInputBuffer(input);
    }
};

thread_local LoadGuard* currentLoad = nullptr;

// Stops the parse now. Its input is kept until the load ends, as code that met the error may
// still read where it was.
void StopParse(xmlParserCtxtPtr ctxt) {
    if (!ctxt || ctxt->instate == XML_PARSER_EOF || ctxt->inputNr != 1)
        return;
    if (ctxt->input->buf) {
        currentLoad->stoppedInputs.push_back(ctxt->input->buf);
        ctxt->input->buf = nullptr;
    }
    xmlStopParser(ctxt);
}

// A strict parse ends at its first fatal error: nothing after it changes the verdict.
void KeepFirstErrorAndStop(void* user, xmlErrorPtr error) {
    KeepFirstError(user, error);
    if (error && error->level == XML_ERR_FATAL && currentLoad && !currentLoad->recovering)
        StopParse(static_cast<xmlParserCtxtPtr>(error->ctxt));
}

// The bytes a reference to `entity` expands to at most, nested references included; SIZE_MAX for
// one that refers to itself or nests too deep.
size_t ExpandedSize(xmlDocPtr doc, const xmlEntity* entity, int depth = 0) {
    if (!entity->content)
        return 0;
    auto& known = currentLoad->expandedSize;
    if (const auto found = known.find(entity); found != known.end())
        return found->second;
    if (depth > kMaxEntityNesting)
        return SIZE_MAX;
    known[entity] = SIZE_MAX; // while it is measured: a loop
    const std::string_view text = Chars(entity->content);
    size_t size = 0;
    for (size_t i = 0; i < text.size() && size != SIZE_MAX; ++i) {
        const size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (semicolon == std::string_view::npos || text[i + 1] == '#') {
            size += text[i] == '&' ? 4 : 1; // a character reference is one character
            i = semicolon == std::string_view::npos ? i : semicolon;
            continue;
        }
        const std::string name(text.substr(i + 1, semicolon - i - 1));
        const xmlEntity* nested = xmlGetPredefinedEntity(XChars(name));
        if (!nested && doc)
            nested = xmlGetDocEntity(doc, XChars(name));
        const size_t more = nested ? ExpandedSize(doc, nested, depth + 1) : semicolon + 1 - i;
        size = more > SIZE_MAX - size ? SIZE_MAX : size + more;
        i = semicolon;
    }
    known[entity] = size;
    return size;
}

// The entity a reference names, charged against what the load's references may expand to. Past
// that, none: the reference is refused, and a strict parse stops.
xmlEntityPtr GetEntityWithinBudget(void* context, const xmlChar* name) {
    xmlEntityPtr entity = GetEntityOrHtmlEntity(context, name);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    LoadGuard* load = currentLoad;
    // In the DTD an entity is looked up as it is declared, not expanded.
    if (!entity || !load || !ctxt || ctxt->inSubset != 0 || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
        return entity;
    const size_t size = ExpandedSize(ctxt->myDoc, entity);
    if (size > load->expansionLeft) {
        load->expansionRefused = true;
        ctxt->wellFormed = 0; // or libxml2 looks the entity up itself
        if (!load->recovering) {
            StopParse(ctxt);
            return nullptr;
        }
        // In text, an entity of nothing: a document no longer well-formed reads no reference, and
        // one refused would cost an error message each. An attribute value would read its text.
        return ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE ? nullptr : &load->nothing;
    }
    load->expansionLeft -= size;
    const std::string_view text = entity->content ? Chars(entity->content) : "";
    if (ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE || text.find_first_of("<&") != std::string_view::npos)
        return entity;
    std::unique_ptr<xmlEntity>& characters = load->asCharacters[entity];
    if (!characters) {
        characters = std::make_unique<xmlEntity>(*entity);
        characters->etype = XML_INTERNAL_PREDEFINED_ENTITY;
        characters->children = characters->last = nullptr;
    }
    return characters.get();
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

bool XMLDOMDocument::Parse(std::string_view bytes, const char* encoding, int extraOptions,
                           size_t expansionBudget) {
    InitLibxml();
    FreeDocument();
    parseError_.clear();
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return Fail(u"document too large");
    const std::optional<std::string> bounded = WithinBounds(bytes);
    const std::string_view text = bounded ? std::string_view(*bounded) : bytes;
    // Text already in UTF-8 is read as it stands, without a converter: through one, libxml2 would
    // refuse to look more than 10 MB back in a document ("Huge input lookup"), and every other
    // limit stays as it is. Only bytes that libxml2 would take for another encoding's mark need it.
    if (encoding && std::string_view(encoding) == "UTF-8" && text.size() >= 4) {
        const xmlCharEncoding detected =
            xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(text.data()), 4);
        if (detected == XML_CHAR_ENCODING_NONE || detected == XML_CHAR_ENCODING_UTF8)
            encoding = nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return Fail(u"out of memory");
    const bool recovering = (extraOptions & XML_PARSE_RECOVER) != 0;
    LoadGuard load;
    load.recovering = recovering;
    load.expansionLeft =
        std::min(expansionBudget == SIZE_MAX ? bytes.size() : expansionBudget, kMaxExpansion);
    currentLoad = &load;
    // Errors go to this thread's structured handler, which keeps the first one for parseError.
    xmlSetStructuredErrorFunc(&load.report, KeepFirstErrorAndStop);
    if (ctxt->sax)
        ctxt->sax->getEntity = GetEntityWithinBudget;
    int options = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions;
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, encoding, options);
    // Some errors stop the parser without marking the document ill-formed (a text node over the
    // size limit): what was read so far is no document either.
    const bool stopped = ctxt->disableSAX != 0 || ctxt->errNo == XML_ERR_NO_MEMORY;
    const ParseReport& report = load.report;
    // A recovering parse keeps what it read, but not what a limit cut short.
    bool ok = doc && (recovering || (ctxt->wellFormed && !report.droppedText && !load.expansionRefused)) &&
              !stopped && xmlDocGetRootElement(doc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlFreeParserCtxt(ctxt);
    currentLoad = nullptr;
    if (!ok) {
        if (doc)
            xmlFreeDoc(doc);
        std::u16string why = load.expansionRefused ? u"references expand past the document's size"
                             : report.droppedText  ? u"undeclared entity"
                                                   : report.firstError;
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
    return loadUtf8ByRecovery(*repaired, RepairedExpansionBudget(text, *repaired));
}

size_t XMLDOMDocument::RepairedExpansionBudget(std::string_view original, std::string_view repaired) {
    // What the repair spelled out (all it grew by) counts against what references may expand to.
    const size_t grown = repaired.size() > original.size() ? repaired.size() - original.size() : 0;
    return original.size() > grown ? original.size() - grown : 0;
}

bool XMLDOMDocument::loadUtf8ByRecovery(std::string_view text, size_t expansionBudget) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return Parse(XmlRepair::QuietComments(text), "UTF-8", XML_PARSE_IGNORE_ENC | XML_PARSE_RECOVER,
                 expansionBudget);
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
