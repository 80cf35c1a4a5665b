// This test program started again in another role (a peer process), for tests that need a second
// process of the device. A peer runs no test: the program's main runs its role, named in the
// environment, and ends with the role's exit code.
#pragma once

#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nztest {

// The variable that names a peer's role.
inline constexpr char kPeerRoleVariable[] = "NZ_TEST_PEER_ROLE";

// What a peer does: its exit code. Roles are registered at namespace scope of the test file that
// uses them:  const bool registered = nztest::AddPeerRole("name", &Function);
using PeerRole = int (*)();

inline std::map<std::string, PeerRole>& PeerRoles() {
    static std::map<std::string, PeerRole> roles;
    return roles;
}

inline bool AddPeerRole(const std::string& name, PeerRole role) {
    PeerRoles()[name] = role;
    return true;
}

// Called by main before any test runs. In a peer it runs the role and ends the process with the
// role's code (1 when the role's checks failed, 9 for a role this program does not know), without
// the static destructors that threads of the role may still use; in the test program it returns.
inline void RunPeerRoleIfAny() {
    const char* name = std::getenv(kPeerRoleVariable);
    if (!name)
        return;
    const std::filesystem::path ownRoot = DeviceRoot(); // made by main; the role picks its own
    const auto role = PeerRoles().find(name);
    int code = role == PeerRoles().end() ? 9 : role->second();
    if (code == 0 && ::testing::Test::HasFailure())
        code = 1;
    std::error_code ec;
    std::filesystem::remove_all(ownRoot, ec);
    std::fflush(nullptr);
    _exit(code);
}

// Starts this program in the peer role `role`. Each entry of `change` sets ("NAME=value") or
// removes ("NAME") a variable of the inherited environment; the peer's output (standard output
// and error, where failed checks of the role are reported) goes to `errors` when given.
inline pid_t StartPeer(const std::string& role, std::vector<std::string> change,
                       const std::filesystem::path& errors = {}) {
    change.push_back(std::string(kPeerRoleVariable) + "=" + role);
    auto nameOf = [](std::string_view text) { return text.substr(0, text.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const bool changed = std::any_of(change.begin(), change.end(),
                                         [&](const std::string& c) { return nameOf(c) == nameOf(*e); });
        if (!changed)
            env.emplace_back(*e);
    }
    for (const std::string& c : change)
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Holds this process to `bytes` of address space, so that an allocation beyond what its work may
// take fails at once instead of succeeding on a large machine (for a peer: it ends the peer, not
// the test program). The sanitizers reserve terabytes of address space: their builds run without
// the limit. True when the limit holds.
inline bool LimitAddressSpace(rlim_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
    return false;
#else
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// How long a peer may take by default: most of the test's own hang limit, so that a peer doing
// real work on a loaded machine (under a sanitizer) is not cut short, while one that runs on
// forever still ends with a failure of its own before the test is ended as hung.
inline int PeerWaitMs() {
    return static_cast<int>(HangLimitSeconds() * 1000 * 3 / 4);
}

// The peer's exit code; -1 when a signal ended it, -2 when it did not end within `timeoutMs` (it
// is killed then, so a peer that wrongly runs on fails the test instead of hanging it).
inline int WaitForPeer(pid_t pid, int timeoutMs = PeerWaitMs()) {
    int status = 0;
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// Stops a child process, as a debugger does, and waits until it has stopped: a stop signal takes
// effect only once a thread of the process takes it up, which on a loaded machine may be a good
// while, and until then its other threads run on and answer whoever asks. True when it stopped.
inline bool StopChild(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0)
        return false;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WUNTRACED);
        if (r == pid)
            return WIFSTOPPED(status);
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Ends a peer that outlives a failed check (continued first, should it be stopped), so that no
// test leaves a process of its own behind.
struct PeerEnder {
    pid_t pid;
    ~PeerEnder() {
        if (pid > 0) {
            kill(pid, SIGCONT);
            WaitForPeer(pid, 0);
        }
    }
};

// Runs this program in the peer role `role` (see StartPeer) and expects it to end with status 0;
// otherwise the failure says how it ended and shows what the peer wrote to `errors`.
inline void ExpectPeerSucceeds(const std::string& role, std::vector<std::string> change,
                               const std::filesystem::path& errors) {
    const pid_t child = StartPeer(role, std::move(change), errors);
    ASSERT_GT(child, 0);
    const int code = WaitForPeer(child);
    EXPECT_EQ(0, code) << (code == -1   ? "the child crashed"
                           : code == -2 ? "the child did not finish (it was ended)"
                                        : "")
                       << "\n"
                       << ReadFileBytes(errors);
}

} // namespace nztest
