/*
 * CFile holds one host file descriptor opened from a device path. Open maps the path through
 * DevicePathToHost, turns the access bits and disposition into open flags, and reports each
 * failure as a platform error code through the last error. Read, Write, Seek, GetLength,
 * SetEndOfFile and Flush act on that descriptor and fail with ERROR_INVALID_HANDLE when none is
 * open. ReadAllBytes and WriteAllBytes each open a local CFile for one whole-file transfer, and it
 * closes when they return. A move hands the descriptor over and leaves the source at -1, so only
 * one object ever closes it.
 */
#include "platform/files/File.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}
} // namespace

CFile::~CFile() {
    Close();
}

// Setting other.fd_ to -1 keeps the moved-from object's destructor from closing the descriptor
// this one now owns.
CFile::CFile(CFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor and then take back -1.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool CFile::Open(std::u16string_view path, DWORD access, DWORD disposition) {
    Close();
    const auto host = DevicePathToHost(path);
    // An empty host path means the device path named the state folder or held a NUL.
    if (host.empty())
        return Fail(ERROR_ACCESS_DENIED);
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    // For example, GENERIC_READ | GENERIC_WRITE gives O_RDWR, and an access with neither bit gives
    // O_RDONLY.
    flags |= writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Truncating needs write access, so a read-only open with TRUNCATE_EXISTING is refused
        // before anything is opened.
        if (!writing)
            return Fail(ERROR_INVALID_PARAMETER);
        flags |= O_TRUNC;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct stat st;
    // An existing folder is refused, and so is writing or truncating a file whose owner-write bit
    // is clear, even where open itself would allow it.
    if (::stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        // The platform refuses to write a read-only file, whoever the caller is.
        if ((writing || (flags & O_TRUNC)) && (st.st_mode & S_IWUSR) == 0)
            return Fail(ERROR_ACCESS_DENIED);
    }
    // The umask narrows 0666 for files that are created.
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        // A CREATE_NEW on an existing file gives ERROR_FILE_EXISTS, and an ENOENT whose parent
        // folder is missing is passed on as ENOTDIR.
        return Fail(err == EEXIST
                        ? ERROR_FILE_EXISTS
                        : ErrorFromErrno(err == ENOENT && ::access(host.parent_path().c_str(), F_OK) != 0
                                             ? ENOTDIR
                                             : err));
    }
    fd_ = fd;
    path_ = std::u16string(path);
    SetLastError(ERROR_SUCCESS);
    return true;
}

void CFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool CFile::Read(void* buffer, DWORD length, DWORD* read) {
    if (read)
        *read = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    ssize_t n;
    // A single read, retried only on EINTR, may return fewer bytes than asked; zero means end of
    // file.
    do {
        n = ::read(fd_, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Fail(ERROR_READ_FAULT);
    if (read)
        *read = static_cast<DWORD>(n);
    return true;
}

bool CFile::Write(const void* buffer, DWORD length, DWORD* written) {
    if (written)
        *written = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    const auto* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Short writes are continued until every byte is written; on failure *written holds the count
    // already written.
    while (done < length) {
        const ssize_t n = ::write(fd_, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (written)
                *written = done;
            return Fail(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        }
        done += static_cast<DWORD>(n);
    }
    if (written)
        *written = done;
    return true;
}

bool CFile::Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition) {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    int whence = SEEK_SET;
    if (origin == FILE_CURRENT)
        whence = SEEK_CUR;
    else if (origin == FILE_END)
        whence = SEEK_END;
    else if (origin != FILE_BEGIN)
        return Fail(ERROR_INVALID_PARAMETER);
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (newPosition)
        *newPosition = static_cast<ULONGLONG>(pos);
    return true;
}

bool CFile::GetLength(ULONGLONG* length) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (length)
        *length = static_cast<ULONGLONG>(st.st_size);
    return true;
}

bool CFile::SetEndOfFile() {
    ULONGLONG pos = 0;
    // The end of the file is set at the current position, found by seeking zero bytes from it.
    if (!Seek(0, FILE_CURRENT, &pos))
        return false;
    return ::ftruncate(fd_, static_cast<off_t>(pos)) == 0 ? true : Fail(ErrorFromErrno(errno));
}

bool CFile::Flush() {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    return ::fsync(fd_) == 0 ? true : Fail(ERROR_WRITE_FAULT);
}

bool CFile::ReadAllBytes(std::u16string_view path, std::string& bytes) {
    CFile file;
    if (!file.Open(path, GENERIC_READ, OPEN_EXISTING))
        return false;
    bytes.clear();
    char chunk[16384];
    DWORD got = 0;
    // Chunks are appended until a read returns zero; a failed read leaves the bytes read so far in
    // `bytes`.
    do {
        if (!file.Read(chunk, sizeof chunk, &got))
            return false;
        bytes.append(chunk, got);
    } while (got > 0);
    return true;
}

bool CFile::WriteAllBytes(std::u16string_view path, std::string_view bytes) {
    CFile file;
    return file.Open(path, GENERIC_WRITE, CREATE_ALWAYS) &&
           file.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}
