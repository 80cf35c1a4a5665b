// The UI listener that every notification is delivered to, on the notification worker.
#pragma once

class ShellNotify;

class IShell {
public:
    virtual ~IShell() = default;
    virtual void Notify(ShellNotify& notification) = 0;
};
