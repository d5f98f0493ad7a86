# The main window, its start-up sequence and the program entry: the generic
# executable `varnex`.

# The window's decisions and texts, free of widgets: the eligibility pass, the
# drive list's lines and the text tables.
add_library(varnex_verdicts STATIC
    DriveLine.cpp
    Eligibility.cpp
    DigestTexts.cpp
    History.cpp
    StartupTexts.cpp
    TextCollation.cpp
    VarnexMainTexts.cpp)
target_include_directories(varnex_verdicts PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnex_verdicts PUBLIC varnex_patch nlohmann_json::nlohmann_json)

if(TARGET varnex_drive)
    set(CMAKE_AUTOMOC ON)
    add_library(varnex_window STATIC
        DriveList.cpp
        FlashCompleted.cpp
        Parser.cpp
        ProgressDisplay.cpp
        UpdateGlyph.cpp
        UpdateHistory.cpp
        UpdateProcedure.cpp
        UpdateSafety.cpp
        UpdateSafetyTexts.cpp
        UpdateTexts.cpp
        VarnexMain.cpp
        VarnexMainUi.cpp
        # The wizard drives this window, so it is built with it.
        ${CMAKE_SOURCE_DIR}/forms/MainQK.cpp
        ${CMAKE_SOURCE_DIR}/forms/MainQKTexts.cpp
        ${CMAKE_SOURCE_DIR}/forms/QkPictures.cpp)
    target_include_directories(varnex_window PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(varnex_window PUBLIC varnex_verdicts varnex_digest_area varnex_drive varnex_zrz varnex_ui varnex_forms Qt6::Widgets)

    # The command line and what its options do: no widgets, no window.
    add_library(varnex_commands STATIC
        CommandLine.cpp
        CommandRun.cpp
        DriveListing.cpp)
    target_include_directories(varnex_commands PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(varnex_commands PUBLIC varnex_verdicts varnex_drive PRIVATE CLI11::CLI11)
    target_compile_definitions(varnex_commands PRIVATE VARNEX_VERSION="${PROJECT_VERSION}")

    add_executable(varnex Main.cpp)
    target_link_libraries(varnex PRIVATE varnex_commands varnex_window)
    set_target_properties(varnex PROPERTIES OUTPUT_NAME varnex)
    install(TARGETS varnex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
