// Runs a UI suite on the offscreen platform with the shell's toolkit set up.
// The environment is pinned here: ctest cannot hand a discovered test more
// than one variable.
#include "shell/backend.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace uitest {
// Set by the suite's density.cpp; null for the screen's own.
extern const char* const scaleFactor;
}  // namespace uitest

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (uitest::scaleFactor)
        setenv("QT_SCALE_FACTOR", uitest::scaleFactor, 1);
    ::testing::InitGoogleTest(&argc, argv);
    shell::backend::InitializeToolkit(argc, argv);
    const int result = RUN_ALL_TESTS();
    shell::backend::ShutdownToolkit();
    return result;
}
