// Shared helpers of the test programs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nztest {

// The device root of this test process: a fresh temporary folder, set as $NUVRA_DEVICE_ROOT
// before any test runs and removed when the process ends.
const std::filesystem::path& DeviceRoot();

// The shared corpus of public test material (feeds, OPML lists, web pages).
std::filesystem::path CorpusDir();

// The running test's name with every character but letters and digits made '_': a folder name
// of its own for each test.
std::string CurrentTestFolderName();

// Reads a whole file into a byte string.
std::string ReadFileBytes(const std::filesystem::path& path);

// Ends the test process with `what` on stderr: for a wait that only a fault makes endless, which
// no assertion can end (a thread that does not stop cannot be left behind).
[[noreturn]] void FailHung(const std::string& what);

// Every test must end within this many seconds ($NZ_TEST_HANG_SECONDS, default 240, below CTest's
// own time-out): one that does not is ended with a message naming it (installed by the test main).
unsigned HangLimitSeconds();

// A thread that is joined when its scope ends, however the test leaves it (an ASSERT that returns
// early included), so that a failure never ends in std::terminate. A join that has to wait longer
// than the limit means the thread hangs: FailHung says which one.
class JoiningThread {
public:
    template <class F>
    JoiningThread(std::string name, F&& body, std::chrono::seconds limit = std::chrono::seconds(60))
        : name_(std::move(name)), limit_(limit), state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, body = std::forward<F>(body)]() mutable {
            body();
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->cv.notify_all();
        });
    }
    ~JoiningThread() { Join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    void Join() {
        if (!thread_.joinable())
            return;
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_for(lock, limit_, [this] { return state_->done; }))
            FailHung("thread \"" + name_ + "\" did not end within " + std::to_string(limit_.count()) + " s");
        lock.unlock();
        thread_.join();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    std::string name_;
    std::chrono::seconds limit_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace nztest
