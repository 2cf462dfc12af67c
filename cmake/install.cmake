# What `cmake --install` puts on a system, and the packages CPack makes of it: a .deb
# on Linux, a .zip of the programs on Windows.
if(WIN32)
  # One flat folder, as the .zip unpacks: the programs beside the README.
  install(TARGETS downloader qvimage qvstation RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS downloader qvimage qvsim qvports RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The production station: one image into many modules at once.
  install(TARGETS qvstation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The example master program, built and as source, for a production line to start from.
  install(TARGETS master RUNTIME DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/master)
  install(FILES examples/master/main.cpp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/master)
  foreach(page downloader qvimage qvsim qvports qvstation)
    configure_file(man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Downloader developers")
set(CPACK_PACKAGE_CONTACT "Downloader developers <downloader@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "downloads object code images into Quorvatrine modules over a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # The libraries the programs link decide the dependencies, so they follow the build.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
      "Downloader scans the serial ports in parallel, identifies the Quorvatrine
module's model and firmware version, checks that the image may go to that
version, and sends the image's program slots packet by packet. Every outcome
is a numbered status line on standard output or on the pipe to a master
program.
.
The package also holds qvstation, the production station that downloads one
image into many modules at once (and module after module with --watch),
qvports, which lists the serial devices and gives them the COM names the tool
scans (qvports auto), qvimage, which makes and embeds images, and qvsim, a
simulator of modules on ptys.
.
Serial devices belong to the dialout group: a user needs to be a member of it
(adduser USER dialout, then log in again) to reach the ports.")
endif()
include(CPack)
