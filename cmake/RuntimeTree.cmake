# Lays the folders the program reads at run time next to the binaries:
#   resource/Video/   format icons
#   Skin/tarvo/       skin pictures
#   Languages/        language files
#   docs/             the user guide "Help Content" opens

# The FFmpeg libraries are not among them: the engine is linked against
# them and the dynamic linker finds them. A resource/FFDLL/ folder holding
# other builds of them (by soname) may be put beside the engine; its search
# path names that folder first.

foreach(_dir Skin Languages resource/Video)
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${_dir})
    file(COPY ${CMAKE_SOURCE_DIR}/resources/${_dir}/
         DESTINATION ${PELOVA_BIN_DIR}/${_dir})
  endif()
endforeach()
file(MAKE_DIRECTORY ${PELOVA_BIN_DIR}/Skin/tarvo ${PELOVA_BIN_DIR}/Languages ${PELOVA_BIN_DIR}/resource/Video)

# The user guide (copied again whenever it changes).
configure_file(${CMAKE_SOURCE_DIR}/docs/user-guide.html ${PELOVA_BIN_DIR}/docs/user-guide.html COPYONLY)
