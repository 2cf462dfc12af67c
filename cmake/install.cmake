# What `cmake --install` puts on a system, and the packages CPack makes of it: on Linux
# two .debs, `downloader` (component `tool`: every program, manual page and file whose
# install rule names no component) and `downloader-qt` (component `qt`: the window
# module); on Windows a .zip of the programs and an installer made with NSIS.
set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
if(WIN32)
  # One flat folder, as the .zip unpacks and the installer installs: the programs beside
  # the README and the LICENSE, as text with CR LF.
  install(TARGETS downloader qvimage master RUNTIME DESTINATION .)
  install(FILES examples/master/main.cpp DESTINATION examples/master)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(DOWNLOADER_WINDOWS_SYSTEM win32)
  else()
    set(DOWNLOADER_WINDOWS_SYSTEM win64)
  endif()
  if(TARGET qvstation)
    install(TARGETS qvstation RUNTIME DESTINATION .)
    set(DOWNLOADER_STATION_README
        "qvstation.exe   programs many modules at once, one per port (qvstation.exe --help)\r\n")
  else()
    set(DOWNLOADER_STATION_README "")
  endif()
  configure_file(${_packaging}/windows/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE _license)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/LICENSE.txt CONTENT "${_license}" @ONLY
       NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
          DESTINATION .)
else()
  install(TARGETS downloader qvimage qvsim qvports RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET qvstation)
    install(TARGETS qvstation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The pages the README links to, beside it, so that its links lead somewhere.
  file(GLOB _docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
  install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  # The example master program: built, among the programs that are not for the PATH, and
  # as source, for a production line to start from.
  install(TARGETS master RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/downloader)
  install(FILES examples/master/main.cpp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/master)
  # Manual pages are installed compressed, without a time stamp in the gzip header.
  file(GLOB _pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
  foreach(_page ${_pages})
    get_filename_component(_name ${_page} NAME)
    configure_file(${_page} ${CMAKE_BINARY_DIR}/man/${_name} @ONLY)
    execute_process(COMMAND gzip -9nf ${_name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
                    COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${_name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  # The desktop entry, its icon in the sizes of the hicolor theme, and the MIME type of
  # object code images it opens come with the windows: launched from a menu, without a
  # terminal, the tool has only them to show its open dialog in.
  if(TARGET downloader_qt)
    install(FILES ${_packaging}/linux/downloader.desktop
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT qt)
    install(FILES ${_packaging}/linux/downloader-mime.xml
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages RENAME downloader.xml
            COMPONENT qt)
    foreach(_size 16 22 24 32 48 64 128 256)
      install(FILES ${_packaging}/linux/icons/${_size}x${_size}.png
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps
              RENAME downloader.png COMPONENT qt)
    endforeach()
    # The station's window, with its own entry: the operator's way in at a line.
    if(TARGET qvstation_qt AND TARGET qvstation)
      install(FILES ${_packaging}/linux/downloader-station.desktop
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT qt)
    endif()
    install(FILES ${_packaging}/debian/downloader-qt.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME downloader-qt
            COMPONENT qt)
  endif()
endif()

set(CPACK_PACKAGE_NAME downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Downloader developers")
set(DOWNLOADER_PACKAGE_MAINTAINER "Downloader developers <downloader@example.org>"
    CACHE STRING "The packages' maintainer: Name <address>")
set(CPACK_PACKAGE_CONTACT ${DOWNLOADER_PACKAGE_MAINTAINER})
set(_summary "downloads object code images into Quorvatrine modules over a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${_summary})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${DOWNLOADER_WINDOWS_SYSTEM})
  include(${CMAKE_CURRENT_LIST_DIR}/installer.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool)
  if(TARGET downloader_qt)
    list(APPEND CPACK_COMPONENTS_ALL qt)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOWNLOADER_PACKAGE_MAINTAINER})
  # The libraries the programs link decide the dependencies, so they follow the build.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME downloader)
  set(CPACK_DEBIAN_QT_PACKAGE_NAME downloader-qt)
  # The module calls into the executable it is loaded by: only the same build will do.
  set(CPACK_DEBIAN_QT_PACKAGE_DEPENDS "downloader (= ${PROJECT_VERSION})")
  if(TARGET downloader_qt)
    set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS downloader-qt)
  endif()
  # Each description's first line is its package's synopsis.
  set(CPACK_DEBIAN_TOOL_DESCRIPTION
      "${_summary}
Downloader scans the serial ports in parallel, identifies the Quorvatrine
module's model and firmware version, checks that the image may go to that
version, and sends the image's program slots packet by packet. Every outcome
is a numbered status line on standard output or on the pipe to a master
program. Without a display it shows its windows on the terminal.
.
The package also holds qvstation, the production station that downloads one
image into many modules at once (and module after module with --watch),
qvports, which lists the serial devices and gives them the COM names the tool
scans (qvports auto), qvimage, which makes and embeds images, and qvsim, a
simulator of modules on ptys.
.
Serial devices belong to the dialout group: a user needs to be a member of it
(sudo usermod -aG dialout $USER, then log in again) to reach the ports.")
  set(CPACK_DEBIAN_QT_DESCRIPTION
      "windows of the Quorvatrine module downloader (Qt)
The information window, the progress window with the port grid and the slot
gauges, the choice between modules, the dialogs and the open-file dialog of
Downloader on an X11 or Wayland desktop, built with Qt 6 Widgets. Without
this package Downloader shows the same windows on the terminal.")
  # Each package carries the copyright file and the changelog in its own folder.
  configure_file(${_packaging}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  file(STRINGS ${CMAKE_BINARY_DIR}/debian/changelog _changelog_top LIMIT_COUNT 1)
  if(NOT _changelog_top MATCHES "^downloader \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog.in: the top entry must be for version "
                        "${PROJECT_VERSION}, not: ${_changelog_top}")
  endif()
  execute_process(COMMAND gzip -9nf changelog WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/debian
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_packaging}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(TARGET downloader_qt)
    install(FILES ${_packaging}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/downloader-qt COMPONENT qt)
  endif()
endif()
include(CPack)
