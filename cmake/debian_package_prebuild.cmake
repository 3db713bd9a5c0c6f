# Run by CPack on the files to be packed, before packing: Debian's manual pages are
# compressed (the install tree keeps the plain page), a game's program is in
# /usr/games, and the licence is in the copyright file alone.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.6")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(EXISTS "${usr}/bin/umbralux")
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${usr}/bin/umbralux" "${usr}/games/umbralux")
  file(GLOB left "${usr}/bin/*")
  if(NOT left)
    file(REMOVE_RECURSE "${usr}/bin")
  endif()
endif()
file(REMOVE "${usr}/share/doc/umbralux/LICENSE")
