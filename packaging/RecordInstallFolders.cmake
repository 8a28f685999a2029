# Run by "cmake --install" before it puts any file in place: notes in QUELMARK_FOLDERS_RECORD each
# folder of QUELMARK_FOLDERS (and each parent) that is not there yet, which the install is about
# to make, so that uninstall.cmake can take away again what it made and nothing else.
# A package being made (cpack) installs into a staging folder of its own: nothing to note.
if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
  return()
endif()
# Noted as install_manifest.txt notes the files: without DESTDIR, which uninstall.cmake takes too.
foreach(folder IN LISTS QUELMARK_FOLDERS)
  if(IS_ABSOLUTE "${folder}")
    set(path "${folder}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  while(NOT EXISTS "$ENV{DESTDIR}${path}" AND NOT path STREQUAL "/" AND NOT path STREQUAL "")
    file(APPEND "${QUELMARK_FOLDERS_RECORD}" "${path}\n")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
