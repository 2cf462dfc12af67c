# Cross build for Windows (i686) with MinGW-w64 from Linux.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
