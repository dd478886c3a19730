// A small self-contained check harness for the Win32 tests (no GoogleTest for
// MinGW here): named checks, a PASS/FAIL line each, and the closing counts.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace wintest {

class Harness {
public:
    // Records one named check; returns ok so a caller can stop a scenario early.
    bool Check(bool ok, const std::string& name, const std::string& detail = {})
    {
        if (ok) {
            ++passed_;
            std::printf("PASS %s\n", name.c_str());
        } else {
            ++failed_;
            std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
        }
        std::fflush(stdout);
        return ok;
    }

    int Finish() const
    {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        std::fflush(stdout);
        return failed_ == 0 ? 0 : 1;
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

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
