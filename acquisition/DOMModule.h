// Owner of the one XML document that each XML reader loads and reads.
#pragma once

#include "platform/xml/XmlDom.h"

#include <memory>

class CDOMModule {
public:
    CDOMModule();
    virtual ~CDOMModule();
    CDOMModule(const CDOMModule&) = delete;
    CDOMModule& operator=(const CDOMModule&) = delete;

    // Null when the document could not be made; loads then answer false.
    XMLDOMDocument* GetDocument() const { return document_.get(); }

protected:
    std::unique_ptr<XMLDOMDocument> document_;
};
