// UTF-16 text between the shell and Qt.
#pragma once

#include "runtime/text.h"

#include <QString>

namespace shell::qt {

inline QString ToQString(runtime::StringView text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline runtime::String FromQString(const QString& text)
{
    return runtime::String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace shell::qt
