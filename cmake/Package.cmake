# Installation layout and the Debian package (scripts/package.sh runs CPack).
# Everything lands under the install prefix as Debian lays it out: plug-ins in
# lib/vst3 and lib/lv2, programs in bin, each program's manual page in
# share/man/man1, the licence and changelog in share/doc/<package>.
#
# A program joins the package with an install(TARGETS ... RUNTIME DESTINATION
# ${CMAKE_INSTALL_BINDIR}) rule of its own (the station app's, in app/, also
# installs its .desktop entry and icon) and a manual page docs/<program>.1,
# which is picked up here.
include(GNUInstallDirs)

set(LUMIRO_PACKAGE lumiro-looper-station)
set(LUMIRO_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# The changelog's newest entry names the version and the maintainer, as in any
# Debian package; the version must be the project's.
file(STRINGS ${LUMIRO_PACKAGING}/changelog LUMIRO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT LUMIRO_CHANGELOG_TOP MATCHES "^${LUMIRO_PACKAGE} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}")
endif()
file(STRINGS ${LUMIRO_PACKAGING}/changelog LUMIRO_CHANGELOG_SIGNED REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" LUMIRO_MAINTAINER "${LUMIRO_CHANGELOG_SIGNED}")

# Plug-in libraries are installed like shared libraries: not executable.
set(LUMIRO_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Both plug-ins: the station and its MIDI edition, each as VST3 and LV2. A
# VST3 bundle keeps its library in a folder named after the architecture
# (x86_64-linux, aarch64-linux), as JUCE lays out the built bundle.
function(lumiro_install_plugin target)
    get_target_property(product ${target} JUCE_PRODUCT_NAME)
    if(TARGET ${target}_VST3)
        install(TARGETS ${target}_VST3
            LIBRARY DESTINATION "lib/vst3/${product}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
            PERMISSIONS ${LUMIRO_LIBRARY_PERMISSIONS})
    endif()
    if(TARGET ${target}_LV2)
        get_target_property(bundle ${target}_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
        install(TARGETS ${target}_LV2
            LIBRARY DESTINATION "lib/lv2/${product}.lv2"
            PERMISSIONS ${LUMIRO_LIBRARY_PERMISSIONS})
        install(DIRECTORY "${bundle}/"
            DESTINATION "lib/lv2/${product}.lv2"
            FILES_MATCHING PATTERN "*.ttl")
    endif()
endfunction()
lumiro_install_plugin(LumiroLooperStation)
lumiro_install_plugin(LumiroLooperStationMidi)

if(TARGET lumiro-render)
    install(TARGETS lumiro-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages and the changelog, compressed as Debian wants them: gzip -9n,
# no name and no time stamp inside, so the package is the same on every build.
file(GLOB LUMIRO_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
set(LUMIRO_COMPRESSED_DOCS)
function(lumiro_gzip source target)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/package-docs/${target})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/package-docs
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${source} ${output}
        DEPENDS ${source}
        VERBATIM)
    set(LUMIRO_COMPRESSED_DOCS ${LUMIRO_COMPRESSED_DOCS} ${output} PARENT_SCOPE)
endfunction()

foreach(page ${LUMIRO_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    lumiro_gzip(${page} ${name}.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package-docs/${name}.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
lumiro_gzip(${LUMIRO_PACKAGING}/changelog changelog.gz)
add_custom_target(lumiro_package_docs ALL DEPENDS ${LUMIRO_COMPRESSED_DOCS})

set(LUMIRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${LUMIRO_PACKAGE})
install(FILES ${LUMIRO_PACKAGING}/copyright DESTINATION ${LUMIRO_DOC_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package-docs/changelog.gz DESTINATION ${LUMIRO_DOC_DIR})
# Lintian has nothing to say today; a tag that must stay goes into
# packaging/lintian-overrides, each with a comment giving the reason.
if(EXISTS ${LUMIRO_PACKAGING}/lintian-overrides)
    install(FILES ${LUMIRO_PACKAGING}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${LUMIRO_PACKAGE})
endif()

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${LUMIRO_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillfern")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-like-debian.cmake)
# The strip that knows the target's machine code (the cross one in a cross build).
set(CPACK_LUMIRO_STRIP "${CMAKE_STRIP}")
if(CMAKE_CROSSCOMPILING)
    # A cross-built package is for the target's Debian architecture, not the
    # build machine's, and its library dependencies are looked up among the
    # target's packages (dpkg-shlibdeps reads the architecture from the
    # environment, which cmake/cpack-cross.cmake sets as CPack starts).
    execute_process(
        COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(CPACK_LUMIRO_GNU_TYPE "${CMAKE_LIBRARY_ARCHITECTURE}")
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-cross.cmake)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMIRO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' X libraries are opened by name at run time, so the library scan
# above does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(TARGET LumiroLooperStation_Standalone)
    # The app opens JACK's library at run time when a JACK server is wanted.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack-0.125")
    set(LUMIRO_PACKAGE_HOLDS "This package holds the station as VST3 and LV2 plug-ins, again as their
MIDI edition, whose looper and effect switches a MIDI foot controller presses
in any host, as the stand-alone app lumiro-station, played with a MIDI foot
controller, and lumiro-render, which runs the station offline on a sound file.")
else()
    set(LUMIRO_PACKAGE_HOLDS "This package holds the station as VST3 and LV2 plug-ins, again as their
MIDI edition, whose looper and effect switches a MIDI foot controller presses
in any host, and lumiro-render, which runs the station offline on a sound
file.")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "live looper station with six effects, as VST3 and LV2 plug-ins
A live looper for a singer or an instrumentalist. The audio runs through a
fixed chain of six switchable effects (pitch correction, a self-pitched
vocoder, a sub-octave, a character filter, a four-mode delay and a
turntable-style scratch) into a multi-layer looper with record, overdub,
undo and clear, whose loop length can be fitted to whole bars of the host
tempo. Every one of its 42 parameters can be automated by the host.
.
${LUMIRO_PACKAGE_HOLDS}")
include(CPack)
