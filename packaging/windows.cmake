# The Windows build's extras: each program's manifest, icon and version resource; the DLLs
# beside the programs (in the build tree, so that Wine runs them there, as in the zip); the zip
# and the installer (packaging/windows/package.sh, make windows-package).

string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)\\.([0-9]+).*" "\\1,\\2,\\3,0" INTRO_RC_VERSION_COMMAS ${PROJECT_VERSION})
set(INTRO_FILE_VERSION ${PROJECT_VERSION}.0)
set(INTRO_RC_MANIFEST ${CMAKE_BINARY_DIR}/windows/program.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest ${INTRO_RC_MANIFEST} @ONLY)

# The logo as the programs' icon: the Linux build's picture (make-icon) would need Wine here,
# so the icon is drawn by make-icon.exe under the emulator and wrapped as a .ico.
add_executable(make-icon tools/icon/make_icon_main.cpp)
target_link_libraries(make-icon PRIVATE asset_generators)
set(INTRO_ICON_PNG ${CMAKE_BINARY_DIR}/windows/velk-intro.png)
set(INTRO_ICON ${CMAKE_BINARY_DIR}/windows/velk-intro.ico)
add_custom_command(OUTPUT ${INTRO_ICON}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:make-icon> ${INTRO_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -DPNG=${INTRO_ICON_PNG} -DICO=${INTRO_ICON} -P ${CMAKE_SOURCE_DIR}/packaging/windows/png_to_ico.cmake
  DEPENDS make-icon ${CMAKE_SOURCE_DIR}/packaging/windows/png_to_ico.cmake
  COMMENT "Drawing the programs' icon")
add_custom_target(icon ALL DEPENDS ${INTRO_ICON})

function(intro_windows_resources target name description)
  set(INTRO_RC_NAME ${name})
  set(INTRO_RC_DESCRIPTION ${description})
  set(INTRO_RC_ICON_LINE "1 ICON \"${INTRO_ICON}\"")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_BINARY_DIR}/windows/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/windows/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${INTRO_RC_MANIFEST};${INTRO_ICON}")
  add_dependencies(${target} icon)
endfunction()
intro_windows_resources(intro-render velk-intro-render "VELK studio intro: the renderer")
intro_windows_resources(make-assets make-assets "VELK studio intro: the data files' generator")
if(INTRO_BUILD_SDL)
  intro_windows_resources(intro velk-intro "VELK studio intro")
endif()
if(TARGET show_tests)
  intro_windows_resources(show_tests show_tests "VELK studio intro: the unit tests")
endif()

# The DLLs the programs load, beside them: the libraries of the prefix, zlib and the GCC and
# winpthreads runtimes. The list is the zip's too (windows/dlls.txt).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE INTRO_STDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(INTRO_GCC_DLLS ${INTRO_STDCXX_DLL} DIRECTORY)
set(INTRO_DLLS
  ${INTRO_WINDOWS_PREFIX}/bin/SDL2.dll ${INTRO_WINDOWS_PREFIX}/bin/libxmp.dll
  ${INTRO_WINDOWS_PREFIX}/bin/libpng16-16.dll /usr/${INTRO_MINGW}/lib/zlib1.dll
  ${INTRO_GCC_DLLS}/libstdc++-6.dll ${INTRO_GCC_DLLS}/libgcc_s_seh-1.dll ${INTRO_GCC_DLLS}/libssp-0.dll
  /usr/${INTRO_MINGW}/lib/libwinpthread-1.dll)
file(COPY ${INTRO_DLLS} DESTINATION ${CMAKE_BINARY_DIR})
list(TRANSFORM INTRO_DLLS REPLACE ".*/" "")
string(REPLACE ";" "\n" INTRO_DLL_LINES "${INTRO_DLLS}")
file(WRITE ${CMAKE_BINARY_DIR}/windows/dlls.txt "${INTRO_DLL_LINES}\n")
