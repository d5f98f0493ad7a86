# The pass-through device object against simulated machines.
add_executable(test_drive_device
    ${CMAKE_CURRENT_LIST_DIR}/AtapiDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DownloadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveScanTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OSInfoTest.cpp)
target_link_libraries(test_drive_device PRIVATE varnex_drive varnex_test_sim varnex_firmware GTest::gtest_main)
gtest_discover_tests(test_drive_device)
