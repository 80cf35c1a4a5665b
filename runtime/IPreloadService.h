// Loads the stored article text of a service's current entry; offered by the services whose
// entries can carry one (news and watch), found from the service by a run-time cast.
#pragma once

class IPreloadService {
public:
    virtual ~IPreloadService() = default;
    // Waits for the store; afterwards a preloaded entry holds its article text.
    virtual void PreloadItem() = 0;
};
