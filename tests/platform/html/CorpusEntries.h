// The entry texts (descriptions, contents, summaries) of the feed files of the shared corpus.
#pragma once

#include "TestSupport.h"

#include "platform/text/Text.h"
#include "platform/xml/XmlDom.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nztest {

// Calls `visit(file, text)` with each entry text (UTF-8) of the feed files in `folder` and below.
template <class Visit> void ForEachCorpusEntry(const std::filesystem::path& folder, Visit visit) {
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        XMLDOMDocument doc;
        if (!file.is_regular_file() || !doc.loadBytes(ReadFileBytes(file.path())))
            continue;
        std::vector<XMLDOMNode> todo{doc.documentElement()};
        while (!todo.empty()) {
            const XMLDOMNode node = todo.back();
            todo.pop_back();
            if (!node || node.nodeType() != NODE_ELEMENT)
                continue;
            const std::u16string name = node.nodeName();
            if (name == u"description" || name == u"content:encoded" || name == u"content" ||
                name == u"summary") {
                visit(file.path(), WideToUtf8(node.text()));
                continue;
            }
            for (XMLDOMNode child = node.firstChild(); child; child = child.nextSibling())
                todo.push_back(child);
        }
    }
}

} // namespace nztest
