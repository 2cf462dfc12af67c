# The Windows installer, built with NSIS (`makensis`, Debian's nsis package) as the
# target `installer`: it stages what `cmake --install` puts in place, so every program
# with an install rule is in it, and the uninstaller removes exactly those files.
find_program(DOWNLOADER_MAKENSIS makensis)
if(DOWNLOADER_MAKENSIS)
  set(_work ${CMAKE_BINARY_DIR}/installer)
  set(DOWNLOADER_SETUP
      ${CMAKE_BINARY_DIR}/Downloader-${PROJECT_VERSION}-${DOWNLOADER_WINDOWS_SYSTEM}-setup.exe)
  if(DOWNLOADER_WINDOWS_SYSTEM STREQUAL win64)
    set(DOWNLOADER_INSTALL_ROOT "$PROGRAMFILES64")
    set(DOWNLOADER_REGVIEW "  SetRegView 64")
  else()
    set(DOWNLOADER_INSTALL_ROOT "$PROGRAMFILES")
    set(DOWNLOADER_REGVIEW "")
  endif()
  set(DOWNLOADER_ICON ${CMAKE_SOURCE_DIR}/src/app/win32/downloader.ico)
  # The station's window has an entry of its own where the station is built.
  if(TARGET qvstation)
    set(DOWNLOADER_STATION_SHORTCUT
        "  CreateShortcut \"\${MENU_FOLDER}\\Downloader Station.lnk\" \"$INSTDIR\\qvstation.exe\" \"--window\"")
    set(DOWNLOADER_STATION_SHORTCUT_DELETE "  Delete \"\${MENU_FOLDER}\\Downloader Station.lnk\"")
  else()
    set(DOWNLOADER_STATION_SHORTCUT "")
    set(DOWNLOADER_STATION_SHORTCUT_DELETE "")
  endif()
  set(DOWNLOADER_LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi.in ${_work}/installer.nsi
                 @ONLY)
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_work}/stage
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_work}/stage --strip
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${_work}/stage -DOUTPUT=${_work}/installer-files.nsh
            -P ${CMAKE_CURRENT_LIST_DIR}/installer-files.cmake
    COMMAND ${DOWNLOADER_MAKENSIS} -V2 ${_work}/installer.nsi
    WORKING_DIRECTORY ${_work}
    COMMENT "Building ${DOWNLOADER_SETUP}"
    VERBATIM)
  # What the install rules name must be built first.
  foreach(_target downloader qvimage master qvstation)
    if(TARGET ${_target})
      add_dependencies(installer ${_target})
    endif()
  endforeach()
else()
  message(STATUS "makensis not found: no target `installer` (Debian's nsis package has it)")
endif()
