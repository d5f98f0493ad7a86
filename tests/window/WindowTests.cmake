# The main window on simulated machines: start-up paths, the drive list, the
# progress display, the layout in three languages (with screenshots kept in
# the build tree).
if(TARGET varnex_window AND TARGET varnex_sim)
    set(CMAKE_AUTOMOC ON)
    add_executable(test_window
        DriveListTest.cpp
        LayoutTest.cpp
        ProgressTest.cpp
        StartupTest.cpp
        UpdateSafetyTest.cpp
        UpdateTest.cpp
        WindowTestMain.cpp
        WizardTest.cpp
        WindowTests.h)
    target_link_libraries(test_window PRIVATE varnex_window varnex_sim Qt6::Test)
    set(screenshot_dir ${CMAKE_BINARY_DIR}/screenshots)
    target_compile_definitions(test_window PRIVATE VARNEX_SCREENSHOT_DIR="${screenshot_dir}")
    foreach(test_class StartupTest DriveListTest ProgressTest LayoutTest UpdateTest UpdateSafetyTest WizardTest)
        add_test(NAME window.${test_class} COMMAND test_window ${test_class})
        set_tests_properties(window.${test_class} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()

    # The program entry with printed, self-answering dialogs and a screenshot
    # of the shown window (the demo offscreen, the end-to-end runs).
    add_executable(varnex-window-shot WindowShot.cpp)
    target_link_libraries(varnex-window-shot PRIVATE varnex_window nlohmann_json::nlohmann_json)

    if(TARGET varnex-pack AND TARGET varnex-mkfirmware AND TARGET varnex-machine)
        add_executable(test_window_e2e EndToEndTest.cpp)
        target_include_directories(test_window_e2e PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(test_window_e2e PRIVATE Qt6::Gui nlohmann_json::nlohmann_json GTest::gtest_main)
        target_compile_definitions(test_window_e2e PRIVATE VARNEX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
        add_dependencies(test_window_e2e varnex-window-shot varnex-pack varnex-mkfirmware varnex-machine)
        gtest_discover_tests(test_window_e2e PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endif()
