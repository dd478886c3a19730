// What the Win32 GoogleTest programs share: a scenario's steps registered as
// tests of one suite that run in order in one process, and polling for a state.
#pragma once

#include "wait_for.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace wintest {

// A readable sentence as a GoogleTest name: letters and digits kept, the rest
// one underscore, so that --gtest_filter can name every test.
inline std::string TestName(const std::string& text)
{
    std::string name;
    for (const unsigned char c : text) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
        if (kept)
            name += char(c);
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "unnamed" : name;
}

class StepTest : public testing::Test {
public:
    explicit StepTest(std::function<void()> body) : body_(std::move(body)) { }
    void TestBody() override { body_(); }

private:
    std::function<void()> body_;
};

// One scenario: its steps are the tests of one suite, run in the order they
// are added, all in this process. A step added with Needed is what the later
// ones need (a program started, a window found): once it has failed, each
// later step fails with its name, neither skipped nor passed.
class Scenario {
public:
    explicit Scenario(const std::string& suite) : state_(std::make_shared<State>()) { state_->suite = TestName(suite); }

    void Step(const std::string& name, std::function<void()> body) { Add(name, std::move(body), false); }
    void Needed(const std::string& name, std::function<void()> body) { Add(name, std::move(body), true); }

private:
    struct State {
        std::string suite;
        std::string failedNeed;
        std::set<std::string> names;
    };

    void Add(const std::string& sentence, std::function<void()> body, bool needed)
    {
        std::string name = TestName(sentence);
        for (int n = 2; !state_->names.insert(name).second; ++n)
            name = TestName(sentence) + "_" + std::to_string(n);
        auto state = state_;
        auto run = [state, sentence, body = std::move(body), needed] {
            if (!state->failedNeed.empty())
                FAIL() << sentence << ": not reached, the earlier step \"" << state->failedNeed << "\" failed";
            body();
            if (needed && testing::Test::HasFailure())
                state->failedNeed = sentence;
        };
        testing::RegisterTest(state_->suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [run]() -> StepTest* { return new StepTest(run); });
    }

    std::shared_ptr<State> state_;
};

}  // namespace wintest
