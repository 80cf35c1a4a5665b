// The emulated device's storage: its root folder on the host, the layer's own state folder, the
// device configuration, and the mapping between device paths ("\A\B") and host paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// $NUVRA_DEVICE_ROOT, else $XDG_DATA_HOME/nuvra-zavive/device (~/.local/share/... without it).
// Read on every call, so a process that changes the variable moves to the new root. The folder is
// created when missing, readable by its owner only (0700): it holds the user's feeds, credentials
// and settings.
std::filesystem::path GetDeviceRoot();

// Whether the device root is a folder that this process can write in (made when missing). False,
// with `problem` naming the root and the cause, when it is a file, lies under one, or cannot be
// made or written. Programs check it before they touch the device.
bool CheckDeviceRoot(std::string& problem);

// <root>/.device: registry, storage-card list, locks, window directory. Created when missing, for
// its owner only (0700). Device paths cannot reach it.
std::filesystem::path GetDeviceStateFolder();

// The device configuration, <root>/.device/device.conf: lines "key = value" (UTF-8), '#' starts a
// comment; a key may repeat. Known keys:
//   program      the program's device path (default \Program Files\Nuvra\Veltrano.exe)
//   storage-card the name of a folder of the device root that is a storage card (repeatable)
//   os-version   the OS version the device reports, "major.minor" (default 5.2)
std::filesystem::path GetDeviceConfigFile();
std::vector<std::u16string> GetDeviceConfigValues(std::string_view key);
// The last value given for the key, or `fallback`.
std::u16string GetDeviceConfigValue(std::string_view key, std::u16string_view fallback = {});

// Device path -> host path. Both "\" and "/" separate; "." is dropped and ".." stops at the root, so
// no device path leaves the device root. Each component is matched without regard to case against
// what exists, as the platform's file system does; components that do not exist keep their
// spelling. Empty result: the path names the layer's state folder or holds a NUL.
std::filesystem::path DevicePathToHost(std::u16string_view devicePath);

// Creates every missing folder of a host path for its owner only (0700, whatever the umask);
// folders that exist keep their mode. True when the folder exists afterwards.
bool CreatePrivateFolders(const std::filesystem::path& hostPath);

// Makes a host file private before a database opens it: creates it empty with mode 0600 when
// missing, and takes group and other access away from one that has it. False when the file
// cannot be made or changed.
bool MakePrivateFile(const std::filesystem::path& hostPath);

// Host path under the device root -> device path ("\A\B", "\" for the root); empty when outside.
std::u16string HostPathToDevice(const std::filesystem::path& hostPath);

// For tests: stand-ins for the kernel's answers to the index of case-free names, so that folders
// it must not index (on a file system that reports only this machine's changes, or that cannot be
// watched) can be made of ordinary ones. fileSystemType stands for statfs's f_type, addWatch for
// inotify_add_watch; an empty one leaves the kernel to answer.
struct FolderIndexProbes {
    std::function<unsigned long(const std::filesystem::path& folder)> fileSystemType;
    std::function<int(int fd, const std::filesystem::path& folder, uint32_t mask)> addWatch;
};
void SetFolderIndexProbes(FolderIndexProbes probes);
