// Records the message boxes a test causes and answers them as the test says.
#pragma once

#include "platform/window/MessageBox.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace nztest {

class MessageBoxRecorder {
public:
    struct Box {
        HWND owner = nullptr;
        std::u16string text;
        std::u16string caption;
        UINT flags = 0;
    };

    // Installed for the recorder's lifetime; the previous handler comes back afterwards.
    MessageBoxRecorder() {
        previous_ =
            SetMessageBoxHandler([this](HWND owner, std::u16string_view text, std::u16string_view caption,
                                        UINT flags) { return Record(owner, text, caption, flags); });
    }
    ~MessageBoxRecorder() { SetMessageBoxHandler(std::move(previous_)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Answers for the next boxes, in order; without one a box gets its default button.
    void Answer(int id) {
        std::lock_guard lock(mutex_);
        answers_.push_back(id);
    }
    std::vector<Box> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return boxes_.size();
    }

private:
    int Record(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
        std::lock_guard lock(mutex_);
        boxes_.push_back(Box{owner, std::u16string(text), std::u16string(caption), flags});
        if (answers_.empty())
            return MessageBoxDefaultButton(flags);
        const int id = answers_.front();
        answers_.pop_front();
        return id;
    }

    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    std::deque<int> answers_;
    MessageBoxHandler previous_;
};

} // namespace nztest
