// The exception types and their messages.
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using runtime::Exception;
using runtime::String;

// Checks which message is reported for an exception, alone or nested, and how it is encoded.
// Capture runs a callable and returns what it threw as an exception_ptr, which keeps the exception
// alive after the catch block so that InnermostMessage can examine it.
template <class Throw>
std::exception_ptr Capture(Throw raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

TEST(InnermostMessage, Rules)
{
    EXPECT_EQ(runtime::InnermostMessage(Capture([] { throw Exception(u"abc"); })), u"abc");
    EXPECT_EQ(runtime::InnermostMessage(Capture([] { throw Exception(u""); })), u"");
    EXPECT_EQ(runtime::InnermostMessage(Capture([] { throw std::runtime_error("plain \xe2\x9c\x93"); })), u"plain ✓");
    // An int carries no message, so the result is empty rather than an error.
    EXPECT_EQ(runtime::InnermostMessage(Capture([] { throw 42; })), u"");

    auto nested = [](String inner, String middle, String outer) {
        return Capture([&] {
            try {
                try {
                    throw runtime::EConvertError(inner);
                } catch (...) {
                    // Thrown inside the handler, because std::throw_with_nested attaches the
                    // exception currently being handled; the finished chain runs outer, middle,
                    // inner.
                    std::throw_with_nested(Exception(middle));
                }
            } catch (...) {
                std::throw_with_nested(Exception(outer));
            }
        });
    };
    EXPECT_EQ(runtime::InnermostMessage(nested(u"inner", u"middle", u"outer")), u"inner");
    // An empty innermost message falls back to the outermost one.
    EXPECT_EQ(runtime::InnermostMessage(nested(u"", u"middle", u"outer")), u"outer");
}

TEST(Exception, WhatIsUtf8OfTheMessage)
{
    const runtime::EUrlEncodingError e(u"位置 - 3");
    EXPECT_STREQ(e.what(), "\xe4\xbd\x8d\xe7\xbd\xae - 3");
    EXPECT_EQ(e.Message(), u"位置 - 3");
}

}  // namespace
