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
#include <vector>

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
// later step fails with its name, neither skipped nor passed. Between
// OpenGroup and CloseGroup a need holds only for the steps of that group (a
// dialog's checks), so that those after it (closing the program) still run.
class Scenario {
public:
    explicit Scenario(const std::string& suite) : state_(std::make_shared<State>())
    {
        state_->suite = TestName(suite);
        state_->groups.push_back(std::make_shared<std::string>());
    }

    void Step(const std::string& name, std::function<void()> body) { Add(name, std::move(body), false); }
    void Needed(const std::string& name, std::function<void()> body) { Add(name, std::move(body), true); }
    void OpenGroup() { state_->groups.push_back(std::make_shared<std::string>()); }
    void CloseGroup()
    {
        if (state_->groups.size() > 1)
            state_->groups.pop_back();
    }

private:
    struct State {
        std::string suite;
        std::vector<std::shared_ptr<std::string>> groups;  // the failed need of each open group, if any
        std::set<std::string> names;
    };

    void Add(const std::string& sentence, std::function<void()> body, bool needed)
    {
        std::string name = TestName(sentence);
        for (int n = 2; !state_->names.insert(name).second; ++n)
            name = TestName(sentence) + "_" + std::to_string(n);
        auto groups = state_->groups;
        auto run = [groups, sentence, body = std::move(body), needed] {
            for (const auto& failedNeed : groups)
                if (!failedNeed->empty())
                    FAIL() << sentence << ": not reached, the earlier step \"" << *failedNeed << "\" failed";
            body();
            if (needed && testing::Test::HasFailure())
                *groups.back() = sentence;
        };
        testing::RegisterTest(state_->suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [run]() -> StepTest* { return new StepTest(run); });
    }

    std::shared_ptr<State> state_;
};

}  // namespace wintest
