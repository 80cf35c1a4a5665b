// Joins the credential manager to the HTTP client: requests load and save feed-site credentials
// through it, and its operations run as database operations on the database worker.
#pragma once

#include "acquisition/HttpHooks.h"

class CredentialStoreAdapter : public ICredentialStore {
public:
    bool LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                  std::u16string& password) override;
    bool SaveAuth(const std::u16string& tag, const std::u16string& userName, const std::u16string& password,
                  int32_t type) override;

    // Installs the manager's operation runner and this adapter as the HTTP client's credential
    // store. Start-up calls it once the database agent is installed.
    static void Install();
    static void Uninstall();
};
