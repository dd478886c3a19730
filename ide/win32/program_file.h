// The program's file on Windows: found as the command prompt finds it, held
// open, read whole and inspected by the core's PE reader.
#pragma once

#include "system.h"

#include "ide/core/pe_reader.h"

#include <vector>

namespace launch {

struct ProgramFile {
    std::wstring path;  // the file found
    HANDLE handle = INVALID_HANDLE_VALUE;  // held open so that it cannot be replaced until it runs
    std::vector<unsigned char> bytes;
    pe::Lookup lookup;  // where the byte is
};

// The program named shown, ready to start; 0, or the status after a message
// saying why it cannot be.
int OpenProgram(const std::wstring& shown, ProgramFile& file);

}  // namespace launch
