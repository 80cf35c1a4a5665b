// The data connection behind every request, the once-per-process question before a cellular
// connection is used, and the boxes that report a failed request.
#pragma once

#include "platform/kernel/Types.h"

class CHttpRequest;

// True when a connection is (or may be) up. A true answer makes the caller one user of the
// process-wide connection, to be given back with ReleaseInternetConnection.
bool EnsureInternetConnection();
// The fallback: the first destination network that connects.
bool ConnectAnyDestination();
// Gives back one use; the connection is released when nobody uses it any more, so one request's
// end never takes the connection from under another.
void ReleaseInternetConnection();
// False only when the user refused a connected cellular network.
bool ConfirmCellularConnection();
// Sets the request's final status for a failure code and shows its box when the request may.
void ReportError(CHttpRequest& request, int code);

// For tests: the ask-before-cellular flag (set at start) and the number of current users.
bool GetAskBeforeCellular();
void SetAskBeforeCellular(bool ask);
int GetInternetConnectionUsers();
