// run.exe's small runtime: text between UTF-16 and UTF-8, its one way of
// printing a message, the system's error texts and where it runs from.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>

namespace launch {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const char* bytes, std::size_t size);

// Prints "run.exe: FILE: TEXT" (no FILE where it is empty) and returns status.
int Fail(int status, const std::wstring& file, const std::string& text);

// The system's text for an error, in UTF-8 whatever the ANSI code page.
std::string ErrorText(DWORD error);

// The folder of run.exe itself.
std::wstring ModuleFolder();

bool RunningOnWine();

}  // namespace launch
