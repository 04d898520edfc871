# The Debian package: `cpack -G DEB` in the build folder makes mediaconv_<version>_amd64.deb.
# Its dependencies are the libraries the programs link (dpkg-shlibdeps) plus what they start or
# show: the ffmpeg program (amvconv), xdg-utils (opening files and folders) and a font with
# Chinese glyphs (the interface and the text watermarks).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mediaconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tovalo)
set(CPACK_PACKAGE_CONTACT "Tovalo <mediaconv@tovalo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch media converter with presets, clip cutter and watermarks")
# Lines of the long description stay within 79 characters (Debian policy, lintian).
set(CPACK_PACKAGE_DESCRIPTION "mediaconv converts video and audio files in batches with presets,\n\
a frame-accurate clip cutter and text and picture watermarks; mediaconv-cli\n\
is its command-line front end; amvconv converts videos for cheap portable AMV\n\
players.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ffmpeg, xdg-utils, fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Packaging installs only the programs: the tests need not be built for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
