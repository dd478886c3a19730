// The exception types that handlers let escape to the application's display.
#include "runtime/exceptions.h"

namespace runtime {

Exception::Exception(String message) : message_(std::move(message)), utf8_(ToUtf8(message_)) { }

String MessageOf(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

String InnermostMessage(std::exception_ptr error)
{
    std::exception_ptr innermost = error;
    // Each step moves one level down; a chain of nested exceptions is finite.
    for (;;) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(innermost);
        } catch (const std::nested_exception& nested) {
            // This is null when the wrapper was thrown with no exception being handled; the loop
            // then stops there.
            inner = nested.nested_ptr();
        } catch (...) {
        }
        if (!inner)
            break;
        innermost = inner;
    }
    if (innermost != error) {
        String message = MessageOf(innermost);
        if (!message.empty())
            return message;
    }
    return MessageOf(error);
}

}  // namespace runtime
