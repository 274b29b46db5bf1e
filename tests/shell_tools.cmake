# Helpers of the application shell tests: a second process that writes into
# a shared log file, and the program itself for the start-up tests.
add_executable(pelova_log_writer ${CMAKE_CURRENT_SOURCE_DIR}/log_writer.cpp)
target_link_libraries(pelova_log_writer PRIVATE movrel)
set_target_properties(pelova_log_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(TARGET test_zelapp)
  add_dependencies(test_zelapp pelova_log_writer)
endif()
if(TARGET test_startup)
  add_dependencies(test_startup pelova)
endif()
if(TARGET test_program_faults)
  add_dependencies(test_program_faults pelova)
endif()
