// The "Setting" command: the settings sheet with its four tabs, run modally.
#pragma once

struct SettingSheetOutcome {
    // The data location changed: the main frame reloads its lists and shows summaries again.
    bool moved = false;
    // The refresh period changed: the main frame restarts its refresh timer.
    bool refreshFreqChanged = false;
};

// Shows the sheet until OK or Cancel; what the main frame has to follow up.
SettingSheetOutcome ShowSettingSheet();
