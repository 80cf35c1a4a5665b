// The library service: folders of documents filled by desktop sync, kept in the scrapbook
// folder. Deleting a document deletes its file and its folder of parts.
#pragma once

#include "runtime/Service.h"

class LibService : public Service {
public:
    LibService() : Service(KIND_LIBRARY) {}

    bool DeleteChannel(uint32_t channel) override;
    bool DeleteItem(uint32_t item) override;

    // The document's file, then (only when that went) its folder. The names come from the
    // desktop: a name that could reach outside the scrapbook folder deletes nothing (false).
    static bool DeleteDocumentFiles(uint32_t item);
};
