# Lays the folders the program reads at run time next to the binaries:
#   resource/FFDLL/   the FFmpeg shared libraries the build links (symbolic links)
#   resource/Video/   format icons
#   Skin/tarvo/       skin pictures
#   Languages/        language files
#   docs/             the user guide "Help Content" opens

file(MAKE_DIRECTORY ${PELOVA_BIN_DIR}/resource/FFDLL)

# The encoding kit loads its libraries from resource/FFDLL/. Link the very
# files this build links against, by their sonames.
pkg_get_variable(_ffmpeg_libdir libavcodec libdir)
foreach(_lib avutil swresample swscale avcodec avformat)
  file(GLOB _candidates "${_ffmpeg_libdir}/lib${_lib}.so.[0-9]*")
  set(_soname "")
  foreach(_c ${_candidates})
    get_filename_component(_n ${_c} NAME)
    if(_n MATCHES "^lib${_lib}\\.so\\.[0-9]+$")
      set(_soname ${_n})
    endif()
  endforeach()
  if(NOT _soname)
    message(FATAL_ERROR "No shared library lib${_lib}.so.N in ${_ffmpeg_libdir}")
  endif()
  file(CREATE_LINK ${_ffmpeg_libdir}/${_soname} ${PELOVA_BIN_DIR}/resource/FFDLL/${_soname} SYMBOLIC)
endforeach()

foreach(_dir Skin Languages resource/Video)
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${_dir})
    file(COPY ${CMAKE_SOURCE_DIR}/resources/${_dir}/
         DESTINATION ${PELOVA_BIN_DIR}/${_dir})
  endif()
endforeach()
file(MAKE_DIRECTORY ${PELOVA_BIN_DIR}/Skin/tarvo ${PELOVA_BIN_DIR}/Languages ${PELOVA_BIN_DIR}/resource/Video)

# The user guide (copied again whenever it changes).
configure_file(${CMAKE_SOURCE_DIR}/docs/user-guide.html ${PELOVA_BIN_DIR}/docs/user-guide.html COPYONLY)
