# What `cmake --install` puts where, relative to CMAKE_INSTALL_PREFIX (and under DESTDIR), in two
# components:
#   plugins  the LV2 bundle in lib/lv2 and the VST3 bundle in lib/vst3, the folders LV2 and VST3
#            hosts search under /usr and /usr/local (not multiarch: no host looks there)
#   app      Ondrel and ondrel-render in bin, their man pages, the standalone's desktop entry,
#            icons and AppStream metainfo under share
# scripts/build-and-install.sh installs both for the current user alone (~/.lv2, ~/.vst3,
# ~/.local), the Debian package (debian/) into /usr.

include(GNUInstallDirs)

set(ONDREL_INSTALL_LV2DIR lib/lv2 CACHE STRING "Where the LV2 bundle goes (relative to the prefix)")
set(ONDREL_INSTALL_VST3DIR lib/vst3 CACHE STRING "Where the VST3 bundle goes (relative to the prefix)")

# The desktop entry's, icon's and metainfo's name: reverse DNS of the project's home page.
set(ONDREL_APP_ID invalid.ondrel.ondrel)
set(ONDREL_HOMEPAGE https://ondrel.invalid)
set(ONDREL_RELEASE_DATE 2026-12-21)

# The LV2 bundle's target and built directory.
if(NOT DEFINED ONDREL_LV2_TARGET AND TARGET Ondrel_LV2)
    set(ONDREL_LV2_TARGET Ondrel_LV2)
endif()
if(NOT DEFINED ONDREL_LV2_BUNDLE_DIR AND TARGET Ondrel_LV2)
    get_target_property(ONDREL_LV2_BUNDLE_DIR Ondrel_LV2 LIBRARY_OUTPUT_DIRECTORY)
endif()

# The man pages carry the version and the release date.
foreach(page Ondrel.1 ondrel-render.1)
    configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/generated/man/${page} @ONLY)
endforeach()

# Everything installed is built by the target ondrel_installables (without the tests).
add_custom_target(ondrel_installables)

# The layout is the Linux one; macOS and Windows bundles (AU, VST3, the app) are not installed by
# these rules.
if(ONDREL_BUILD_PLUGINS AND ONDREL_LINUX)
    if(ONDREL_LV2_TARGET)
        install(DIRECTORY "${ONDREL_LV2_BUNDLE_DIR}" DESTINATION ${ONDREL_INSTALL_LV2DIR}
                USE_SOURCE_PERMISSIONS COMPONENT plugins)
        add_dependencies(ondrel_installables ${ONDREL_LV2_TARGET})
    endif()
    if(TARGET Ondrel_VST3)
        install(DIRECTORY "${CMAKE_BINARY_DIR}/Ondrel_artefacts/$<CONFIG>/VST3/Ondrel.vst3"
                DESTINATION ${ONDREL_INSTALL_VST3DIR} USE_SOURCE_PERMISSIONS COMPONENT plugins)
        add_dependencies(ondrel_installables Ondrel_VST3)
    endif()
    install(TARGETS Ondrel_Standalone RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
    add_dependencies(ondrel_installables Ondrel_Standalone)

    configure_file(resources/linux/ondrel.desktop.in ${CMAKE_BINARY_DIR}/generated/${ONDREL_APP_ID}.desktop @ONLY)
    configure_file(resources/linux/ondrel.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/generated/${ONDREL_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/generated/${ONDREL_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
    install(FILES ${CMAKE_BINARY_DIR}/generated/${ONDREL_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
    install(FILES resources/icons/ondrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${ONDREL_APP_ID}.svg COMPONENT app)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES resources/icons/ondrel-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${ONDREL_APP_ID}.png COMPONENT app)
    endforeach()
    install(FILES ${CMAKE_BINARY_DIR}/generated/man/Ondrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
endif()

if(TARGET ondrel-render)
    install(TARGETS ondrel-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
    add_dependencies(ondrel_installables ondrel-render)
    install(FILES ${CMAKE_BINARY_DIR}/generated/man/ondrel-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
endif()

