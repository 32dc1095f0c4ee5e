# Install layout and the .deb: the programs under their packaged names, the data, man pages,
# desktop entry and icon, the documents; `cpack -G DEB` (make package) wraps it all.

# The desktop icon: the logo, drawn by the same generators (a build tool, not installed).
add_executable(make-icon tools/icon/make_icon_main.cpp)
target_link_libraries(make-icon PRIVATE asset_generators)
set(INTRO_ICON ${CMAKE_BINARY_DIR}/${INTRO_PACKAGE}.png)
add_custom_command(OUTPUT ${INTRO_ICON} COMMAND make-icon ${INTRO_ICON} DEPENDS make-icon
  COMMENT "Drawing the desktop icon")
add_custom_target(icon ALL DEPENDS ${INTRO_ICON})

set(INTRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${INTRO_PACKAGE})
set(INTRO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

# The build tree keeps the short names; installed, the programs carry the project's name.
# install(PROGRAMS) with RENAME is not stripped by --strip, so the strip is done here.
function(intro_install_program target name)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
    endif()")
endfunction()
if(INTRO_BUILD_SDL)
  intro_install_program(intro ${INTRO_PACKAGE})
endif()
intro_install_program(intro-render ${INTRO_PACKAGE}-render)

set(INTRO_DATA_FILES intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr)
list(TRANSFORM INTRO_DATA_FILES PREPEND ${INTRO_DATA_DIR}/)
install(FILES ${INTRO_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_PACKAGE})
# The text face the programs carry compiled in, as its source, with its origin and licence.
install(FILES data/fonts/default8x16.psf data/fonts/README.md data/fonts/GPL-2
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_PACKAGE}/fonts)

# Man pages and the changelog installed compressed, as Debian keeps them.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(INTRO_GZIPPED)
function(intro_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
  set(INTRO_GZIPPED ${INTRO_GZIPPED} ${output} PARENT_SCOPE)
endfunction()
# The man pages' option lists and exit statuses come from the programs' own option tables and
# --help texts, filled into the pages' templates by make-man (a build tool, not installed).
add_executable(make-man tools/man/make_man_main.cpp src/host/sdl/options.cpp tools/render/options.cpp
                        tools/render/chunks.cpp tools/render/machine_posix.cpp)
target_include_directories(make-man PRIVATE tools)
target_link_libraries(make-man PRIVATE command_line program_name host_virtual player files)
target_compile_definitions(make-man PRIVATE INTRO_VERSION="${PROJECT_VERSION}")
foreach(page velk-intro.6 velk-intro-render.1)
  string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
  string(REPLACE velk- "" program ${program})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}
    COMMAND make-man ${program} ${INTRO_PACKAGING}/${page}.in ${CMAKE_BINARY_DIR}/packaging/${page}
    DEPENDS make-man ${INTRO_PACKAGING}/${page}.in)
  intro_gzip(${CMAKE_BINARY_DIR}/packaging/${page} ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
endforeach()
intro_gzip(${INTRO_PACKAGING}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# The page's help panel, from the same key table (scripts/build_web.sh hands it to the page's
# build, which has no make-man of its own).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/page/keys.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/page
  COMMAND make-man page-keys ${CMAKE_BINARY_DIR}/page/keys.html
  DEPENDS make-man)
add_custom_target(page_keys ALL DEPENDS ${CMAKE_BINARY_DIR}/page/keys.html)
add_custom_target(install_documents ALL DEPENDS ${INTRO_GZIPPED})
if(INTRO_BUILD_SDL)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/velk-intro.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${INTRO_PACKAGING}/velk-intro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${INTRO_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/velk-intro-render.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user's guide is the installed README; the project's README is for its developers.
install(FILES ${INTRO_PACKAGING}/guide.md DESTINATION ${INTRO_DOC_DIR} RENAME README.md)
install(FILES LICENSE ${INTRO_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${INTRO_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INTRO_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VELK studio")
set(CPACK_PACKAGE_CONTACT "The velk-intro authors <velk-intro@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s-style PC demo with module music, played in a window")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A self-running audiovisual intro in the style of a 1990s PC demo: after a
DOS-style start-up console, ten full-screen effects on a 320x200, 256-colour
screen (zooms, a waving logo, flames, rotating tiles, a coarse fire, plasma,
a particle burst, a glyph scroller in rising smoke), played to an original
four-channel module.
.
velk-intro plays it in a resizable 4:3 window through SDL2, with the music
through libxmp. velk-intro-render plays the same show deterministically
without a display and writes it as an MP4 video (through ffmpeg), PNG
frames, a WAV file or raw frame records.
.
The show has full-screen white flashes and fast flicker.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only --out needs ffmpeg.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
