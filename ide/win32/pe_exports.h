// The PE reader under the name the Win32 test driver includes; it is the core's.
#pragma once

#include "ide/core/pe_reader.h"
