# Where an installed game puts its files, and the Debian packages made of
# them (make deb):
#   quorvin          the game, quorvin-tool, the data set, the desktop entry,
#                    icons, AppStream metadata and manual pages
#   quorvin-server   the race server alone, with the tracks it serves; no SDL,
#                    no GL, so an operator installs neither
# Each program looks for its data in PREFIX/share/<its own name>/, else in
# PREFIX/share/quorvin/, beside its bin/ folder, so a prefix can be moved.
#
# The data set is made by "quorvin-tool make-data BUILD_DIR" (make data); it
# must be there before installing.
include(GNUInstallDirs)

set(QV_DATA_FILES ${CMAKE_BINARY_DIR}/base.saf ${CMAKE_BINARY_DIR}/bikes.saf ${CMAKE_BINARY_DIR}/tracks.saf
    ${CMAKE_BINARY_DIR}/zzzz.saf)
set(QV_SERVER_DATA_FILES ${CMAKE_BINARY_DIR}/base.saf ${CMAKE_BINARY_DIR}/tracks.saf ${CMAKE_BINARY_DIR}/zzzz.saf)

# The icons are drawn by the companion command at build time.
set(QV_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(QV_ICON_SIZES 16 24 32 48 64 128 256 512)
set(QV_ICON_FILES ${QV_ICON_DIR}/quorvin.svg)
foreach(size ${QV_ICON_SIZES})
  list(APPEND QV_ICON_FILES ${QV_ICON_DIR}/quorvin-${size}.png)
endforeach()
add_custom_command(OUTPUT ${QV_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_ICON_DIR}
  COMMAND quorvin-tool make-icons ${QV_ICON_DIR}
  DEPENDS quorvin-tool
  COMMENT "Drawing the desktop icons")
add_custom_target(icons ALL DEPENDS ${QV_ICON_FILES})

install(TARGETS quorvin quorvin-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
install(TARGETS quorvin-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)

# The data set must have been made: say so rather than install without it.
foreach(component game server)
  if(component STREQUAL game)
    set(files ${QV_DATA_FILES})
  else()
    set(files ${QV_SERVER_DATA_FILES})
  endif()
  install(CODE "
    foreach(file ${files})
      if(NOT EXISTS \${file})
        message(FATAL_ERROR \"\${file} is missing: make the data set first (make data, or quorvin-tool make-data ${CMAKE_BINARY_DIR})\")
      endif()
    endforeach()" COMPONENT ${component})
endforeach()
install(FILES ${QV_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvin COMPONENT game)
install(FILES ${QV_SERVER_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvin-server COMPONENT server)

install(FILES packaging/org.quorvin.Quorvin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
install(FILES packaging/org.quorvin.Quorvin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
install(FILES ${QV_ICON_DIR}/quorvin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT game)
foreach(size ${QV_ICON_SIZES})
  install(FILES ${QV_ICON_DIR}/quorvin-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorvin.png COMPONENT game)
endforeach()
install(FILES packaging/man/quorvin.6 packaging/man/quorvin-tool.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES packaging/man/quorvin-server.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT server)
install(FILES packaging/quorvin-server.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvin-server/examples
        COMPONENT server)
install(FILES packaging/quorvin-server.service DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvin-server/examples
        COMPONENT server)

set(CPACK_PACKAGE_NAME quorvin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvin developers")
set(CPACK_PACKAGE_CONTACT "The Quorvin developers <quorvin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motocross riding and racing game")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvin.invalid/")
set(CPACK_DEBIAN_GAME_PACKAGE_NAME quorvin)
# Mesa's drivers are loaded at run time, so the libraries alone do not name them.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "libgl1-mesa-dri, libglx-mesa0")
set(CPACK_COMPONENT_GAME_DESCRIPTION "motocross riding and racing game
 A physically simulated dirt bike raced alone, against a ghost, against up to
 39 robot riders that learn their lines, through points series, or online on
 a race server; with demos and rewind, a track editor and the default tracks.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvin-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "dedicated race server for Quorvin
 A headless race server for the motocross game Quorvin: riders connect over
 UDP, race after race on one track, with live timing on the web. It needs no
 display, SDL or GL.")
include(CPack)
