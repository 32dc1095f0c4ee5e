# Cross-building the Windows programs on Debian with mingw-w64 (posix threads). The libraries
# come from the prefix scripts/windows_prefix.sh builds (INTRO_WINDOWS_PREFIX) and zlib from
# Debian's libz-mingw-w64-dev; the programs the build runs (make-assets, the tests) run
# under Wine through scripts/wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(INTRO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INTRO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INTRO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${INTRO_MINGW}-windres)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTRO_WINDOWS_PREFIX)
if(NOT INTRO_WINDOWS_PREFIX)
  message(FATAL_ERROR "INTRO_WINDOWS_PREFIX: the libraries' prefix (make windows gives it)")
endif()
set(CMAKE_FIND_ROOT_PATH ${INTRO_WINDOWS_PREFIX} /usr/${INTRO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${INTRO_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${INTRO_MINGW}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
