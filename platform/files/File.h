// An open file on the device: the platform's create/read/write/seek calls as one owner object.
#pragma once

#include "platform/kernel/Types.h"

#include <string>
#include <string_view>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD CREATE_NEW = 1;        // fails when the file exists
constexpr DWORD CREATE_ALWAYS = 2;     // creates or truncates
constexpr DWORD OPEN_EXISTING = 3;     // fails when the file does not exist
constexpr DWORD OPEN_ALWAYS = 4;       // opens or creates
constexpr DWORD TRUNCATE_EXISTING = 5; // opens and truncates; fails when missing

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

class CFile {
public:
    CFile() = default;
    ~CFile();
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens a device path with GENERIC_READ and/or GENERIC_WRITE and one of the dispositions above.
    // A read-only file cannot be opened for writing. Sets the last error on failure.
    bool Open(std::u16string_view path, DWORD access, DWORD disposition);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::u16string& GetPath() const { return path_; }

    // Reads up to `length` bytes; `*read` is 0 at the end of the file.
    bool Read(void* buffer, DWORD length, DWORD* read);
    // Writes all `length` bytes or fails.
    bool Write(const void* buffer, DWORD length, DWORD* written = nullptr);
    bool Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition = nullptr);
    bool GetLength(ULONGLONG* length) const;
    // Cuts or extends the file at the current position.
    bool SetEndOfFile();
    bool Flush();

    // Whole-file helpers.
    static bool ReadAllBytes(std::u16string_view path, std::string& bytes);
    static bool WriteAllBytes(std::u16string_view path, std::string_view bytes);

private:
    int fd_ = -1;
    std::u16string path_;
};
