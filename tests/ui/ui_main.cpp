// Runs a UI suite on the offscreen platform with the shell's toolkit set up.
#include "shell/backend.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    shell::backend::InitializeToolkit(argc, argv);
    const int result = RUN_ALL_TESTS();
    shell::backend::ShutdownToolkit();
    return result;
}
