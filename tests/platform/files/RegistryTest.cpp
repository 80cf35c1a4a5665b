/*
 * Exercises the registry through its Win32-style calls. Values are written under one spelling of
 * key and value names and read back under others. Query sizes and missing entries are checked, a
 * key deletion must take its whole subtree, and writes must be seen across fork()ed processes and
 * concurrent threads. Each helper opens a key, does one operation and closes its handle, so no
 * handle outlives a call. TearDown removes Software\\Test under both roots so no test sees keys
 * left by another.
 */
#include "platform/files/Registry.h"
#include "platform/kernel/Error.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Three levels deep: creating it also brings the missing parent keys into being, which
// QueriesReportSizesAndMissingEntries relies on.
constexpr const char16_t* kKey = u"Software\\Test\\Registry";

// Creates the key and any missing parents, writes one REG_DWORD and closes the key; a failed
// create is returned before any write is tried.
LONG SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A DWORD is 4 bytes, the exact size GetDword and the forked child insist on when reading
    // back.
    rc = RegSetValueEx(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
    return rc;
}

LONG SetString(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& value) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size counts the terminating null: u"abcdef" is (6 + 1) * 2 = 14 bytes, the figure the
    // size checks expect.
    rc = RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(h);
    return rc;
}

// The value's bytes and type, or the error.
LONG Query(HKEY root, const char16_t* key, const char16_t* name, std::string& bytes, DWORD* type = nullptr) {
    HKEY h = nullptr;
    LONG rc = RegOpenKeyEx(root, key, 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size; the second fills a buffer of that
    // size, and its error, if any, is returned unchanged.
    rc = RegQueryValueEx(h, name, nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        // bytes is used only as a raw byte buffer here, not as text.
        bytes.assign(size, '\0');
        rc = RegQueryValueEx(h, name, nullptr, type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    }
    RegCloseKey(h);
    return rc;
}

DWORD GetDword(HKEY root, const char16_t* key, const char16_t* name) {
    std::string bytes;
    // A failed read is recorded as a test failure but still yields 0, so the caller's own
    // comparison fails too instead of reading garbage.
    EXPECT_EQ(Query(root, key, name, bytes), ERROR_SUCCESS) << "reading a DWORD";
    DWORD v = 0;
    // Only an exact 4-byte payload is copied; any other size leaves 0.
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

std::u16string GetString(HKEY root, const char16_t* key, const char16_t* name) {
    std::string bytes;
    // A marker no test writes, so a missing value shows plainly in the failure message.
    if (Query(root, key, name, bytes) != ERROR_SUCCESS)
        return u"<missing>";
    // Two bytes per UTF-16 unit, so an odd trailing byte is dropped; the trailing nulls, including
    // the one SetString stores, are stripped next so the text compares equal to what was written.
    std::u16string s(bytes.size() / 2, u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    while (!s.empty() && s.back() == u'\0')
        s.pop_back();
    return s;
}

class RegistryTest : public ::testing::Test {
protected:
    // Return codes are ignored: a test that stopped early may never have created the key.
    void TearDown() override {
        RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Test");
        RegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Test");
    }
};

} // namespace

TEST_F(RegistryTest, ValuesRoundTripAndMatchWithoutRegardToCase) {
    // Written with one spelling and read below with others, both for the key path and for the
    // value name.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, kKey, u"GFirstUse", 7), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kKey, u"GRSSPATH", u"\\Nuvra2\\RSS\\"), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"SOFTWARE\\test\\REGISTRY", u"GFIRSTUSE"), 7u);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, kKey, u"gRssPath"), u"\\Nuvra2\\RSS\\");

    // Writing under another spelling changes the one value, which keeps its first name.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"software\\TEST\\registry", u"GFIRSTUSE", 8), ERROR_SUCCESS);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    std::vector<std::u16string> names;
    char16_t name[64];
    DWORD type = 0, value = 0;
    for (DWORD i = 0;; ++i) {
        // chars is reset on every pass because the call overwrites it with the returned name's
        // length, which then sizes the copied name.
        DWORD chars = 64;
        const LONG rc = RegEnumValue(h, i, name, &chars, nullptr, &type, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        names.emplace_back(name, chars);
    }
    // Still two entries, with their first spellings; the second write under GFIRSTUSE added no
    // third name.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"GFirstUse", u"GRSSPATH"}));
    DWORD bytes = sizeof value;
    ASSERT_EQ(RegQueryValueEx(h, u"gfirstuse", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 8u);
    RegCloseKey(h);

    // The two roots are separate.
    std::string data;
    // Nothing written under HKEY_CURRENT_USER shows up under HKEY_LOCAL_MACHINE.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kKey, u"GFirstUse", data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, QueriesReportSizesAndMissingEntries) {
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kKey, u"Text", u"abcdef"), ERROR_SUCCESS);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(h, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // 6 characters plus the null, at 2 bytes each, gives 14.
    EXPECT_EQ(size, 14u);
    BYTE small[4];
    size = sizeof small;
    // A buffer too small fails with ERROR_MORE_DATA yet still reports the needed 14 bytes through
    // size.
    EXPECT_EQ(RegQueryValueEx(h, u"Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(RegQueryValueEx(h, u"Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A differently cased name deletes the value, so the delete under its original name that
    // follows finds nothing.
    EXPECT_EQ(RegDeleteValue(h, u"TEXT"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(h, u"Text", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(h, u"Text"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // After a close the handle is dead: a second close returns ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test\\Nowhere", 0, KEY_READ, &h),
              ERROR_FILE_NOT_FOUND);
    // Keys above a created key exist.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
    DWORD disposition = 0;
    // An access mask of 0 is accepted; disposition tells an existing key from a newly made one.
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, 0, nullptr, &h, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    HKEY sub = nullptr;
    // The subkey path is taken relative to the open handle h, not to a root.
    ASSERT_EQ(RegCreateKeyEx(h, u"Fresh", 0, nullptr, 0, 0, nullptr, &sub, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(sub);
    RegCloseKey(h);
}

TEST_F(RegistryTest, DeletingAKeyRemovesItsSubtreeOnly) {
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra", u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra\\Deep\\Er", u"b", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra2", u"c", 3), ERROR_SUCCESS);
    // Nuvra2 and Nuvra] start with the same text as Nuvra, with '2' sorting before '\\' and ']'
    // right after it, so deleting by string prefix or by a sorted range would catch them; they
    // must survive.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra]", u"d", 4), ERROR_SUCCESS);
    HKEY open = nullptr;
    // Held open into the subtree across its deletion; its later write shows what a stale handle
    // sees.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra\\Deep", 0, 0, &open), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"SOFTWARE\\TEST\\NUVRA"), ERROR_SUCCESS);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra\\Deep\\Er", 0, 0, &h),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra2", u"c"), 3u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra]", u"d"), 4u);
    DWORD v = 5;
    // The handle outlives its key: writing through it fails with ERROR_KEY_DELETED rather than
    // bringing the key back.
    EXPECT_EQ(RegSetValueEx(open, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
    RegCloseKey(open);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Test\\Nuvra"), ERROR_FILE_NOT_FOUND);
    // An empty path names the root itself, and deleting it is refused.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, DeviceReportsItsPlatformVersion) {
    // HKEY_LOCAL_MACHINE is never written by these tests, so this value must already be in the
    // registry before they run.
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"System\\Versions", u"Aku"), u".5.3.0");
}

TEST_F(RegistryTest, AnotherProcessSeesWritesBothWays) {
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, kKey, u"FromParent", 41), ERROR_SUCCESS);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reads the parent's value, stores it plus one as FromChild, and reports only
    // through its exit code: 0 when it saw 41 and its write succeeded. _exit leaves without
    // running the parent's atexit handlers or test teardown in the child.
    if (child == 0) {
        std::string bytes;
        DWORD seen = 0;
        if (Query(HKEY_CURRENT_USER, kKey, u"FROMPARENT", bytes) == ERROR_SUCCESS && bytes.size() == 4)
            std::memcpy(&seen, bytes.data(), 4);
        const LONG rc = SetDword(HKEY_CURRENT_USER, kKey, u"FromChild", seen + 1);
        _exit(seen == 41 && rc == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 41 seen by the child plus one gives 42, read back with a lowercase name.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kKey, u"fromchild"), 42u);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kWrites = 60;
    // Two threads here and two other processes write at once, each its own values and one shared.
    auto writer = [](const std::u16string& who) {
        int failures = 0;
        for (int i = 0; i < kWrites; ++i) {
            // Names are who-letter-digit: i = 27 gives 'A' + 1 = 'B' and '0' + 1 = '1', so
            // "t1-B1"; every i below 60 gives a different name.
            const std::u16string name = who + u"-" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                        std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
            // Each comparison counts 0 or 1, so failures is the number of failed writes; all four
            // writers overwrite Shared in turn.
            failures +=
                SetDword(HKEY_CURRENT_USER, kKey, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS;
            failures += SetDword(HKEY_CURRENT_USER, kKey, u"Shared", static_cast<DWORD>(i)) != ERROR_SUCCESS;
        }
        return failures;
    };
    std::vector<pid_t> children;
    for (const char16_t* who : {u"p1", u"p2"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child exits straight from here, so it never goes back into the fork loop or on into
        // the thread part of the test.
        if (pid == 0)
            _exit(writer(who) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    int threadFailures[2] = {};
    // Threads start only after both forks, so no fork happens while they run.
    std::thread t1([&] { threadFailures[0] = writer(u"t1"); });
    std::thread t2([&] { threadFailures[1] = writer(u"t2"); });
    t1.join();
    t2.join();
    EXPECT_EQ(threadFailures[0] + threadFailures[1], 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    int count = 0;
    char16_t name[64];
    for (DWORD chars = 64;
         RegEnumValue(h, count, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         chars = 64)
        ++count;
    RegCloseKey(h);
    // Four writers with 60 names each plus the one Shared value: 4 * 60 + 1 = 241.
    EXPECT_EQ(count, 4 * kWrites + 1);
    // Every writer's last write to Shared is i = 59, so whichever finished last, the value is
    // kWrites - 1.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kKey, u"Shared"), static_cast<DWORD>(kWrites - 1));
}
