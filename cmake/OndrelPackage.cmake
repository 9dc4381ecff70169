# Installed documentation and the Debian package (cpack -G DEB, as scripts/package runs it).
include(GNUInstallDirs)

set(ONDREL_DOC_BUILD ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${ONDREL_DOC_BUILD}/changelog @ONLY)
# Debian keeps changelogs and manual pages compressed, reproducibly (no name, no time stamp).
set(ONDREL_MAN_PAGES ondrel.1 ondrel-nowplaying.1)
set(ONDREL_COMPRESSED_DOCS ${ONDREL_DOC_BUILD}/changelog.gz)
add_custom_command(OUTPUT ${ONDREL_DOC_BUILD}/changelog.gz
  COMMAND gzip -9nc ${ONDREL_DOC_BUILD}/changelog > ${ONDREL_DOC_BUILD}/changelog.gz
  DEPENDS ${ONDREL_DOC_BUILD}/changelog VERBATIM)
foreach(page IN LISTS ONDREL_MAN_PAGES)
  add_custom_command(OUTPUT ${ONDREL_DOC_BUILD}/${page}.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/${page} > ${ONDREL_DOC_BUILD}/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page} VERBATIM)
  install(FILES ${ONDREL_DOC_BUILD}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND ONDREL_COMPRESSED_DOCS ${ONDREL_DOC_BUILD}/${page}.gz)
endforeach()
add_custom_target(ondrel_package_docs ALL DEPENDS ${ONDREL_COMPRESSED_DOCS})

# Debian's place, named after the package (the project's own name is capitalised).
set(ONDREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ondrel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ONDREL_DOC_BUILD}/changelog.gz
        DESTINATION ${ONDREL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/phosphor/LICENSE
        DESTINATION ${ONDREL_DOC_DIR} RENAME LICENSE.Phosphor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ondrel developers <ondrel@quennet.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "play everything this computer plays through several outputs at once")
set(CPACK_PACKAGE_DESCRIPTION
    "Ondrel takes everything the computer plays and plays it through up to eight
outputs at once, held in time: local sound devices, AirPlay receivers, Cast
devices and phones that join as guests, each with its own delay, volume, mute,
equaliser and stereo mix.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The driver installer talks to the sound server with pactl. On a Wayland desktop Ondrel runs
# natively through Qt's Wayland platform (sharp at fractional scales, and raised on request
# through the activation protocol) rather than through XWayland; the rest is optional.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pulseaudio-utils, qt6-wayland")
# Inter, Noto Sans Hebrew and DejaVu Sans Mono from Debian rather than copies of them.
if(ONDREL_SYSTEM_FONTS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", fonts-inter, fonts-noto-core, fonts-dejavu-core")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, playerctl, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
include(CPack)
