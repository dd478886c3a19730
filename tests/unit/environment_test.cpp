// Reading environment variables as UTF-16 text.
#include "runtime/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using runtime::EnvironmentValue;
using runtime::String;

// Checks how a UTF-16 variable name is looked up in the process environment and how its bytes come
// back as UTF-16. SetUp plants the variables and the tests read them; the environment belongs to
// the whole process, so TearDown removes them again before other tests run.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("IDL_TEST_A", "alpha", 1);
        setenv("IDL_TEST_A=B", "never", 1);  // glibc stores this as IDL_TEST_A = "B=never"
        setenv("idl_test_a", "lower", 1);
        setenv("IDL_TEST_EMPTY", "", 1);
        // The literal is split because a hex escape takes every hex digit that follows, so \xfeb
        // would be read as one escape.
        setenv("IDL_TEST_BAD",
               "a\xff\xfe"
               "b",
               1);
        setenv("IDL_TEST_JP", "開発", 1);
    }
    void TearDown() override
    {
        for (const char* name : {"IDL_TEST_A", "idl_test_a", "IDL_TEST_EMPTY", "IDL_TEST_BAD", "IDL_TEST_JP"})
            unsetenv(name);
    }
};

TEST_F(EnvironmentTest, HostRules)
{
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_A"), u"alpha");
    EXPECT_EQ(EnvironmentValue(u"idl_test_a"), u"lower");
    EXPECT_EQ(EnvironmentValue(u"Idl_Test_A"), u"");
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_EMPTY"), u"");
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_UNSET"), u"");
    EXPECT_EQ(EnvironmentValue(u""), u"");
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_JP"), u"開発");
}

TEST_F(EnvironmentTest, NameWithEqualsOrNulIsNeverFound)
{
    // getenv("IDL_TEST_A=alpha") would match the entry "IDL_TEST_A=alpha" by prefix.
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_A=alpha"), u"");
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_A="), u"");
    // The explicit length keeps the embedded NUL: ten name characters, the NUL and x make 12. Cut
    // at the NUL, the name would match IDL_TEST_A and return alpha.
    EXPECT_EQ(EnvironmentValue(String(u"IDL_TEST_A\0x", 12)), u"");
    EXPECT_EQ(EnvironmentValue(String(u"IDL_TEST_A\0", 11)), u"");
}

TEST_F(EnvironmentTest, InvalidBytesDecodeAsReplacementWithoutTruncation)
{
    // Pinned to UTF-8 by the test's environment (LC_ALL=C.UTF-8).
    EXPECT_EQ(EnvironmentValue(u"IDL_TEST_BAD"), u"a\ufffd\ufffdb");
}

TEST_F(EnvironmentTest, ProcessEnvironmentIsTheDefaultLookup)
{
    EXPECT_EQ(runtime::ProcessEnvironment()(u"IDL_TEST_A"), u"alpha");
}

}  // namespace
