/*
 * Deletes library channels and documents from the store, then removes each document's file and its
 * folder of parts under the scrapbook path.
 */
#include "runtime/LibService.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/FileUtil.h"
#include "runtime/RegData.h"
#include "storage/DBRequest.h"
#include "storage/LibItem.h"
#include "storage/ResourcePool.h"

bool LibService::DeleteChannel(uint32_t channel) {
    return RunWithEntryCleanup(channel, DBOP_DELETE_CHANNEL, DeleteDocumentFiles);
}

bool LibService::DeleteItem(uint32_t item) {
    // The stored entry goes first; when its deletion fails, false is returned and nothing on disk
    // is touched.
    if (!Service::DeleteItem(item))
        return false;
    return DeleteDocumentFiles(item);
}

bool LibService::DeleteDocumentFiles(uint32_t item) {
    // A handle with no data, or whose data is not a LibItem, gives null and so false.
    const auto* document = dynamic_cast<const LibItem*>(ResourcePool::GetInstance().GetDataByHandle(item));
    if (!document)
        return false;
    // An empty name would make the folder below the document's whole folder, ".." its parent.
    if (!IsContainedRelativePath(document->GetFilePath(), true) ||
        !IsContainedRelativePath(document->GetFileName(), false) ||
        document->GetFileName().find_first_of(u"\\/") != std::u16string::npos ||
        document->GetFileType().find_first_of(u"\\/") != std::u16string::npos)
        return false;
    const std::u16string root = CRegData::GetInstance().GetScrapbookPath();
    // The root is followed directly by the file path: root "C:\Scrap\", path "Lib", name "doc",
    // type "pdf" give "C:\Scrap\Lib\doc.pdf", and the folder below is "C:\Scrap\Lib\doc\".
    const std::u16string file = FormatW(u"%s%s\\%s.%s", root, document->GetFilePath(),
                                        document->GetFileName(), document->GetFileType());
    // A file that cannot be deleted returns false before the folder is touched.
    if (!DeleteFile(file))
        return false;
    const std::u16string folder =
        FormatW(u"%s%s\\%s\\", root, document->GetFilePath(), document->GetFileName());
    DeleteFolderTree(folder);
    // DeleteFolderTree's result is not used; success means the folder is gone afterwards, so a
    // folder that never existed counts as success too.
    return GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES;
}
