# The desktop integration test installs the build into a temporary prefix and
# runs the desktop's own validators on what it finds there.
if(TARGET test_desktop)
  target_compile_definitions(test_desktop PRIVATE
    PELOVA_CMAKE_COMMAND="${CMAKE_COMMAND}"
    PELOVA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    PELOVA_APP_ID="${PELOVA_APP_ID}"
    PELOVA_DESKTOP_FILE="${PELOVA_DESKTOP_FILE}"
    PELOVA_METAINFO_FILE="${PELOVA_METAINFO_FILE}"
    PELOVA_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    PELOVA_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    PELOVA_INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}")
  add_dependencies(test_desktop app_icons pelova movrel_cli)
endif()
