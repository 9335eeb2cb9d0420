# The command-line tools as a Debian package: `cpack -G DEB` in a build folder writes
# pellumax-tools_<version>_<arch>.deb with pmx-pack, pmx-cdn and pmx-get in /usr/bin. pmx-get
# finds the proxy auto-configuration helper beside itself, so the helper ships there too.
include(GNUInstallDirs)
# Installing (and so cpack) takes what is built instead of building everything first: build the
# tools, then pack them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS pmx-pack pmx-cdn pmx-get pmx_pac_helper
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/pellumax-tools")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellumax-tools)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pellumax")
set(CPACK_PACKAGE_CONTACT "Pellumax developers <pellumax@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Pellumax package tools: publish (pmx-pack), serve (pmx-cdn) and download (pmx-get)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The library packages the binaries link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
