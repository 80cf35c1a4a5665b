// A shim over SQLite's default file system that records the syncs of the files opened while it is
// installed, for tests of how often the stores sync.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

// Records which files SQLite syncs: a shim over the default file system, installed as
// the default while it lives.
class SyncRecorder {
public:
    // Copies the current default file system and replaces only its name, its per-file size and
    // xOpen, so every other file-system call goes straight to the base. Registering with 1 makes
    // the shim the default, so any connection opened without naming a file system passes through
    // it.
    SyncRecorder() {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "sync-recorder";
        // SQLite allocates szOsFile bytes for each open file. The File header sits at the front,
        // and the base file system's own file object follows directly after it, which is where
        // real() points.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &SyncRecorder::Open;
        // Left empty so that Open builds the shared method table when the first file opens.
        methods_ = {};
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncRecorder() {
        // Puts the base back as the default, so connections opened after the recorder is gone no
        // longer reach this object.
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    // "main", "journal" or "wal" for each sync, in order.
    std::vector<std::string> syncs;

private:
    // The front of every file the shim opens. `base` must come first so the sqlite3_file pointer
    // SQLite hands back can be cast straight to File by Of().
    struct File {
        sqlite3_file base;
        SyncRecorder* owner;
        const char* kind;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    // Fills the header, lets the base file system open the real file just after it, and then
    // points SQLite at the shim's method table.
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* out, int flags, int* outFlags) {
        auto* self = static_cast<SyncRecorder*>(vfs->pAppData);
        File* file = Of(out);
        file->owner = self;
        // Temporary and other files fall to "other", so their syncs are recorded under that name.
        file->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? "main"
                     : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? "journal"
                     : (flags & SQLITE_OPEN_WAL)          ? "wal"
                                                          : "other";
        const int rc = self->base_->xOpen(self->base_, name, file->real(), flags, outFlags);
        // With pMethods null, SQLite does not call xClose on the shim for a file that never
        // opened, so the real file's methods are never reached.
        if (rc != SQLITE_OK || !file->real()->pMethods) {
            out->pMethods = nullptr;
            return rc;
        }
        // The real file's methods, with writes and syncs recorded on the way through.
        if (!self->methods_.xClose) {
            // The table is built from the first file opened and reused for every later one. Every
            // method except xSync only forwards to the real file found behind the header.
            self->methods_ = *file->real()->pMethods;
            self->methods_.iVersion = 2; // shared memory for the log, no memory-mapped pages
            // Clearing pMethods after the real close marks the shim's file as closed as well.
            self->methods_.xClose = [](sqlite3_file* f) {
                const int r = Of(f)->real()->pMethods->xClose(Of(f)->real());
                f->pMethods = nullptr;
                return r;
            };
            self->methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
                return Of(f)->real()->pMethods->xRead(Of(f)->real(), b, n, o);
            };
            self->methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                return Of(f)->real()->pMethods->xWrite(Of(f)->real(), b, n, o);
            };
            self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
                return Of(f)->real()->pMethods->xTruncate(Of(f)->real(), s);
            };
            // The kind is recorded before the real sync, so a sync that fails is still counted.
            self->methods_.xSync = [](sqlite3_file* f, int flags) {
                Of(f)->owner->syncs.push_back(Of(f)->kind);
                return Of(f)->real()->pMethods->xSync(Of(f)->real(), flags);
            };
            self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
                return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), s);
            };
            self->methods_.xLock = [](sqlite3_file* f, int l) {
                return Of(f)->real()->pMethods->xLock(Of(f)->real(), l);
            };
            self->methods_.xUnlock = [](sqlite3_file* f, int l) {
                return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), l);
            };
            self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
                return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), r);
            };
            self->methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
                return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, a);
            };
            self->methods_.xSectorSize = [](sqlite3_file* f) {
                return Of(f)->real()->pMethods->xSectorSize(Of(f)->real());
            };
            self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
                return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
            };
            self->methods_.xShmMap = [](sqlite3_file* f, int i, int s, int e, void volatile** p) {
                return Of(f)->real()->pMethods->xShmMap(Of(f)->real(), i, s, e, p);
            };
            self->methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
                return Of(f)->real()->pMethods->xShmLock(Of(f)->real(), o, n, fl);
            };
            self->methods_.xShmBarrier = [](sqlite3_file* f) {
                Of(f)->real()->pMethods->xShmBarrier(Of(f)->real());
            };
            self->methods_.xShmUnmap = [](sqlite3_file* f, int d) {
                return Of(f)->real()->pMethods->xShmUnmap(Of(f)->real(), d);
            };
            self->methods_.xFetch = nullptr;
            self->methods_.xUnfetch = nullptr;
        }
        out->pMethods = &self->methods_;
        return rc;
    }

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
};
