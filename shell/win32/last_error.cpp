// The system's reason for a failed call (Win32), as text and as an exception.
#include "shell/win32/last_error.h"

#include "shell/win32/convert.h"

#include "runtime/exceptions.h"

#include <string>

namespace shell::win32 {

String SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    String text = length ? FromWide(buffer, length) : String();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    if (text.empty())
        text = u"error " + runtime::FromUtf8(std::to_string(code));
    return text;
}

void ThrowLastError(std::u16string_view what)
{
    const DWORD code = GetLastError();
    // Some failures leave no code: the window refused its own creation.
    const String reason = code ? SystemMessage(code) : String(u"the system gave no reason");
    throw runtime::Exception(String(what) + u": " + reason);
}

}  // namespace shell::win32
