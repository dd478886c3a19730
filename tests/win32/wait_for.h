// Polling for a state of the windows or processes a Win32 test drives.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace wintest {

// Polls until the condition holds or the time is up; the last answer counts.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace wintest
