// The PASS/FAIL lines ui_driver prints, one a named check, and the closing
// counts; tests/win32/pass_lines_junit.py turns them into JUnit XML. The
// other Win32 test programs are GoogleTest programs (steps.h).
#pragma once

#include "wait_for.h"

#include <cstdio>
#include <string>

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

}  // namespace wintest
