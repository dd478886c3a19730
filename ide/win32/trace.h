// Starting the program under run.exe as its debugger, writing the byte at
// its creation, and serving its debug events until it ends.
#pragma once

#include "program_file.h"

namespace launch {

// Starts file's program with args (count of them) and the environment block,
// and returns its exit code, or a status after a message.
int Debug(ProgramFile& file, const std::wstring& shown, wchar_t* const* args, int count,
          std::vector<wchar_t>& environment);

}  // namespace launch
