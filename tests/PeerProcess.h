// This test program started again in another role (a peer process), for tests that need a second
// process of the device: the role is chosen from the environment by a global test environment
// before any test runs.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nztest {

// Starts this program with the gtest filter `filter`. Each entry of `change` sets ("NAME=value")
// or removes ("NAME") a variable of the inherited environment; standard error goes to `errors`
// when given.
inline pid_t StartPeer(const std::string& filter, const std::vector<std::string>& change,
                       const std::filesystem::path& errors = {}) {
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
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string exe = "/proc/self/exe", filterArg = "--gtest_filter=" + filter;
    char* argv[] = {exe.data(), filterArg.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The peer's exit code; -1 when a signal ended it, -2 when it did not end within `timeoutMs` (it
// is killed then, so a peer that wrongly runs on fails the test instead of hanging it).
inline int WaitForPeer(pid_t pid, int timeoutMs = 60000) {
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

} // namespace nztest
