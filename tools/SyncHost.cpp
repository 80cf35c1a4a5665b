// The desktop-sync host, as the desktop companion drives it: loads libcordail.so and calls its
// exports the way the remote-API link does (the input in a local-heap block that the export frees).
//
//   SyncHost [--hooks LIB] COMMAND [ARG]...
//     start | end | cancel | close | check | waitstart | checkcancel | checkinstall | run | restart
//     data FILE       copies FILE to "syncData.xml" in the reader's temporary folder, calls SyncData
//                     and polls SyncCheck until the reader is ready again
//     update [TEXT] | file TEXT | progress TEXT | vercheck MAJOR.MINOR
//     session FILE... start, check, one data push per file, end
// Each call's result is printed as "<export> -> <result>"; the exit status is 0 when the last
// result was not -99.
#include "hooks/syncbridge/Cordail.h"
#include "hooks/syncbridge/SyncProtocol.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"

#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

class Bridge {
public:
    explicit Bridge(const std::string& path) : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!library_)
            std::cerr << "SyncHost: cannot load the sync bridge: " << dlerror() << "\n";
    }
    ~Bridge() {
        if (library_)
            dlclose(library_);
    }
    bool Loaded() const { return library_ != nullptr; }

    // Calls one export; the input text (if any) travels in a local-heap block that it frees.
    int Call(const char* name, const std::string* input = nullptr) {
        auto fn = reinterpret_cast<RapiExtensionFn>(dlsym(library_, name));
        if (!fn) {
            std::cerr << "SyncHost: the bridge has no " << name << "\n";
            return SYNC_FAIL;
        }
        const int result = CallRapiExtension(fn, input);
        std::cout << name << " -> " << result << "\n";
        return result;
    }

private:
    void* library_;
};

// The reader's temporary folder, where the desktop leaves "syncData.xml".
std::u16string TempFolder() {
    std::u16string temp;
    if (!RegReadString(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2", u"GTEMPPATH", temp) || temp.empty())
        temp = u"\\Program Files\\Nuvra\\Nuvra2\\Temp\\";
    if (temp.back() != u'\\')
        temp += u'\\';
    return temp;
}

int PushData(Bridge& bridge, const std::string& file) {
    const std::u16string target = TempFolder() + u"syncData.xml";
    CreateDirectoryTree(TempFolder());
    // The desktop's file transfer puts the host file onto the device.
    std::error_code ec;
    std::filesystem::copy_file(file, DevicePathToHost(target), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::cerr << "SyncHost: cannot copy " << file << " to the device: " << ec.message() << "\n";
        return SYNC_FAIL;
    }
    const int data = bridge.Call("SyncData");
    if (data == SYNC_FAIL)
        return data;
    return bridge.Call("SyncCheck");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string hooks = std::string(NZ_HOOKS_DIR) + "/libcordail.so";
    if (args.size() >= 2 && args[0] == "--hooks") {
        hooks = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << "usage: SyncHost [--hooks LIB] start|end|cancel|close|check|waitstart|checkcancel|"
                     "checkinstall|run|restart|data FILE|update [TEXT]|file TEXT|progress TEXT|vercheck X.Y|"
                     "session FILE...\n";
        return 2;
    }
    Bridge bridge(hooks);
    if (!bridge.Loaded())
        return 2;
    const std::string& command = args[0];
    const std::string* text = args.size() > 1 ? &args[1] : nullptr;
    int result = SYNC_FAIL;
    if (command == "start") result = bridge.Call("SyncStart");
    else if (command == "end") result = bridge.Call("SyncEnd");
    else if (command == "cancel") result = bridge.Call("SyncCancel");
    else if (command == "close") result = bridge.Call("SyncClose_Nuvra");
    else if (command == "check") result = bridge.Call("SyncCheck");
    else if (command == "waitstart") result = bridge.Call("SyncWaitStart");
    else if (command == "checkcancel") result = bridge.Call("SyncCheckCancel");
    else if (command == "checkinstall") result = bridge.Call("SyncCheckInstall");
    else if (command == "run") result = bridge.Call("SyncRun_Nuvra");
    else if (command == "restart") result = bridge.Call("SyncRestart_Nuvra");
    else if (command == "update") result = bridge.Call("SyncUpdate", text);
    else if (command == "file") result = bridge.Call("SyncFile", text);
    else if (command == "progress") result = bridge.Call("SyncProgress", text);
    else if (command == "vercheck") result = bridge.Call("SyncVerCheck", text);
    else if (command == "data" && text) result = PushData(bridge, *text);
    else if (command == "session" && text) {
        result = bridge.Call("SyncStart");
        if (result != SYNC_FAIL)
            result = bridge.Call("SyncCheck");
        for (size_t i = 1; i < args.size() && result != SYNC_FAIL; ++i)
            result = PushData(bridge, args[i]);
        if (result != SYNC_FAIL)
            result = bridge.Call("SyncEnd");
    } else {
        std::cerr << "SyncHost: unknown command " << command << "\n";
        return 2;
    }
    return result == SYNC_FAIL ? 1 : 0;
}
