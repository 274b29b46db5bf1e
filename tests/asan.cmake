# The GIF reader's tests once more, with the reader and its dependencies
# compiled with AddressSanitizer into their own program (test_gif_loader_asan),
# so a read beyond a buffer on damaged input fails the test run.
if(PELOVA_ASAN)
  add_executable(test_gif_loader_asan
    ${CMAKE_CURRENT_SOURCE_DIR}/gif_loader_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/GifWriter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp
    ${CMAKE_SOURCE_DIR}/engine/outside/gif/GIFImage.cpp
    ${CMAKE_SOURCE_DIR}/engine/outside/gif/GIFAnimator.cpp
    ${CMAKE_SOURCE_DIR}/engine/outside/picture/Graphics.cpp
    ${CMAKE_SOURCE_DIR}/engine/outside/picture/Qelgraphics.cpp
    ${CMAKE_SOURCE_DIR}/engine/outside/library/Qelfunction.cpp)
  target_include_directories(test_gif_loader_asan PRIVATE
    ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/engine/outside/gif
    ${CMAKE_SOURCE_DIR}/engine/outside/picture ${CMAKE_SOURCE_DIR}/engine/outside/library
    ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_compile_options(test_gif_loader_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(test_gif_loader_asan PRIVATE -fsanitize=address)
  target_link_libraries(test_gif_loader_asan PRIVATE
    GTest::gtest Qt6::Core Qt6::Gui Qt6::Widgets GIF::GIF)
  set_target_properties(test_gif_loader_asan PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
  gtest_discover_tests(test_gif_loader_asan
    TEST_PREFIX "asan."
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    TIMEOUT 300)
endif()
