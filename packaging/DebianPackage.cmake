# The Debian package: `cpack -G DEB` in the build folder (or the `package`
# target) makes varnex_<version>_<arch>.deb from what `cmake --install` puts
# under /usr. Its Depends line comes from dpkg-shlibdeps (package dpkg-dev),
# which reads the libraries the installed programs link: Qt, zlib, the C and
# C++ runtimes.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnex)
set(CPACK_PACKAGE_VENDOR "Varnex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(VARNEX_PACKAGE_MAINTAINER "Varnex developers" CACHE STRING
    "The Maintainer field of the Debian package: a name and an e-mail address in <>")
set(CPACK_PACKAGE_CONTACT "${VARNEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for ATAPI optical drives")
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Varnex replaces the firmware of a DVD or CD writer with a newer image. One
generic program serves every drive model: varnex-pack writes a drive profile
and up to four firmware images into a copy of it. varnex-machine makes
simulated machines on which the program can be tried without a drive.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec brings the password dialog; the CJK fonts show the Chinese and
# Japanese texts with their own glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps debugging information; the package does not. Stripping
# keeps the patch area, which lies in the initialised data.
set(CPACK_STRIP_FILES ON)

include(CPack)
