// Every test process runs against a device root of its own, so tests never touch a user's data
// and can run in parallel.
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("NUVRA_DEVICE_ROOT", nztest::DeviceRoot().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
