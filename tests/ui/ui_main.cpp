// Runs a UI suite on the offscreen platform with the shell's toolkit set up.
// The environment is pinned here: ctest cannot hand a discovered test more
// than one variable.
#include "shell/backend.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
#ifdef UITEST_SCALE_FACTOR
    setenv("QT_SCALE_FACTOR", UITEST_SCALE_FACTOR, 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    shell::backend::InitializeToolkit(argc, argv);
    const int result = RUN_ALL_TESTS();
    shell::backend::ShutdownToolkit();
    return result;
}
