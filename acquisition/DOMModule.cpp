#include "acquisition/DOMModule.h"

#include <new>

// The document never validates and never resolves anything outside itself (see XMLDOMDocument).
CDOMModule::CDOMModule() : document_(new (std::nothrow) XMLDOMDocument) {}

CDOMModule::~CDOMModule() = default;
