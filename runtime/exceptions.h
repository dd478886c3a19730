// The exception types that handlers let escape to the application's display.
#pragma once

#include "runtime/text.h"

#include <exception>
#include <string>

namespace runtime {

// Carries a UTF-16 message; what() gives the same text in UTF-8.
// Wrap with std::throw_with_nested to give an exception an inner one.
class Exception : public std::exception {
public:
    explicit Exception(String message);
    const String& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EUrlEncodingError : public Exception {
public:
    using Exception::Exception;
};

// The message of the exception itself: Message() for ours, what() decoded as
// UTF-8 for any other std::exception, empty for anything else.
String MessageOf(std::exception_ptr error);

// What the exception display shows: the innermost nested exception's message,
// unless that is empty, in which case the outermost one's.
String InnermostMessage(std::exception_ptr error);

}  // namespace runtime
