# The pass-through device object, its command set and the download protocol.
# It reaches the system only through platform/win32: no widgets, no Linux.
add_library(varnex_drive STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AtapiDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DownloadProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveScan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlashProfiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HiTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OSInfo.cpp)
target_include_directories(varnex_drive PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnex_drive PUBLIC varnex_win32 varnex_drive_shared)
