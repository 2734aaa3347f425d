# Installing the reader as a Linux desktop program: `cmake --install` puts the reader, the demo
# site, the desktop entry, the icon in the theme's sizes and the AppStream metainfo under the
# prefix; `cpack -G DEB` makes a Debian package of the same.
#
# The reader takes itself for an installed copy when <prefix>/share/applications holds the desktop
# entry below beside its <prefix>/bin (src/core/platform/programfolder.cpp, which also names the id).
include(GNUInstallDirs)

set(TOLVANE_APP_ID io.github.tolvane.Reader)

if(TARGET tolvane-reader)
  install(TARGETS tolvane-reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tolvane-demo-site RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/${TOLVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${TOLVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon in the theme's sizes, drawn from resources/icon.svg at build time, and the drawing
# itself for the sizes between and above them.
find_package(Qt6 REQUIRED COMPONENTS Svg)
set(TOLVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(tolvane-icon-sizes packaging/icon_sizes.cpp)
target_link_libraries(tolvane-icon-sizes PRIVATE Qt6::Gui Qt6::Svg)
set(TOLVANE_ICON_FOLDER ${CMAKE_BINARY_DIR}/icons/hicolor)
set(TOLVANE_ICON_FILES)
foreach(size ${TOLVANE_ICON_SIZES})
  list(APPEND TOLVANE_ICON_FILES ${TOLVANE_ICON_FOLDER}/${size}x${size}/apps/${TOLVANE_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${TOLVANE_ICON_FILES}
  COMMAND tolvane-icon-sizes ${CMAKE_CURRENT_SOURCE_DIR}/resources/icon.svg ${TOLVANE_ICON_FOLDER}
          ${TOLVANE_APP_ID} ${TOLVANE_ICON_SIZES}
  DEPENDS tolvane-icon-sizes ${CMAKE_CURRENT_SOURCE_DIR}/resources/icon.svg
  COMMENT "Drawing the icon in the theme's sizes")
add_custom_target(tolvane-icons ALL DEPENDS ${TOLVANE_ICON_FILES})
install(DIRECTORY ${TOLVANE_ICON_FOLDER}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES resources/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TOLVANE_APP_ID}.svg)

# The Debian package: cpack -G DEB in the build folder (a Release build makes the smallest one).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane-reader)
set(CPACK_PACKAGE_VENDOR "Tolvane软件工作室")
# A packager gives the real maintainer with -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Tolvane软件工作室 <tolvane-reader@localhost>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for Chinese serialised web novels")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop reader for Chinese serialised web novels. It reads one novel site over HTTP: search
by title, category and ranking listings, chapter index, chapters styled to taste, favourites.
A small demo novel site (tolvane-demo-site) comes with it, to try the reader offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries the programs link (Qt, PCRE2, cpp-httplib) become Depends; libcurl, which
# the reader opens at its first GET, is named (CURLOPT_PROTOCOLS_STR came with 7.85).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
# Chapters and titles are Chinese text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk")
include(CPack)

# The install and the package, checked from a temporary prefix (tests/install/run.sh).
if(TOLVANE_BUILD_TESTS AND TARGET tolvane-reader)
  add_test(NAME install
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/run.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 LABELS install)
endif()
