# Read by CPack as it starts on a cross build (CPACK_PROJECT_CONFIG_FILE, set
# in Package.cmake): dpkg-shlibdeps, which CPack runs on the staged programs
# and plug-ins, takes the architecture whose packages it searches from these
# variables; unset, it would look among the build machine's.
set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
set(ENV{DEB_HOST_GNU_TYPE} "${CPACK_LUMIRO_GNU_TYPE}")
set(ENV{DEB_HOST_MULTIARCH} "${CPACK_LUMIRO_GNU_TYPE}")
