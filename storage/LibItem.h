// A library document.
#pragma once

#include "storage/Item.h"

// ItemColumns writes these four strings to doc_filetype, doc_filepath, doc_filename and
// doc_source, and RowToItem reads them back.
class LibItem : public Item {
public:
    LibItem();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    // Copies the base entry, then the file fields only when the source is a LibItem.
    void CopyFrom(const Data& source) override;

    const std::u16string& GetFileType() const { return fileType_; }
    void SetFileType(std::u16string v) { fileType_ = std::move(v); }
    const std::u16string& GetFilePath() const { return filePath_; }
    void SetFilePath(std::u16string v) { filePath_ = std::move(v); }
    const std::u16string& GetFileName() const { return fileName_; }
    void SetFileName(std::u16string v) { fileName_ = std::move(v); }
    const std::u16string& GetSource() const { return source_; }
    void SetSource(std::u16string v) { source_ = std::move(v); }

private:
    std::u16string fileType_;
    std::u16string filePath_;
    std::u16string fileName_;
    std::u16string source_;
};
