// The modal dialogs the main frame opens for its commands, behind one table: the program installs
// its own at start-up, tests may put recorders in their place, and a dialog that is not there
// leaves its command without effect.
#pragma once

#include "ui/dialogs/SettingSheet.h"

#include <functional>

class IReaderOwner;
class CRegData;
class Channel;
class Service;

struct FrameDialogs {
    std::function<void()> welcome;                    // the first-use welcome wizard
    std::function<void()> newChannel;                 // the new-channel wizard
    std::function<void(Channel& channel)> properties; // the channel properties box
    std::function<void()> about;                      // the about box
    std::function<void(Service& service)> purge;      // the purge dialog for a service
    std::function<SettingSheetOutcome()> settings;    // the settings sheet
    // The item reader on the service's current entry.
    std::function<void(Service& service, CRegData& settings, IReaderOwner& owner)> reader;
};

// The table in use (the program's own dialogs unless replaced).
const FrameDialogs& GetFrameDialogs();
// Replaces the table; returns the one in use before.
FrameDialogs SetFrameDialogs(FrameDialogs dialogs);
// The program's own dialogs.
FrameDialogs ProgramFrameDialogs();
