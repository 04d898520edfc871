# What `cmake --install` and the package put where (GNUInstallDirs): the three programs into
# bin, a menu entry and AppStream metadata for each window program, and their icons as SVG
# with PNG sizes in the hicolor theme.
install(TARGETS mediaconv mediaconv-cli amvconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# AppStream links, only those the project has: its home page (the maker's site unless given)
# and, for mediaconv, the address of the README's picture (docs/mediaconv-en.png) where the
# project publishes it. Both are empty by default, and then left out.
set(MC_HOMEPAGE_URL "${MC_SITE_URL}" CACHE STRING "Home page for the AppStream metadata")
set(MC_SCREENSHOT_URL "" CACHE STRING
  "Address of the published docs/mediaconv-en.png, for the AppStream metadata")
foreach(id ${MC_DESKTOP_IDS})
  set(src ${PROJECT_SOURCE_DIR}/desktop)
  set(MC_APPSTREAM_LINKS "")
  if(MC_HOMEPAGE_URL)
    string(APPEND MC_APPSTREAM_LINKS "  <url type=\"homepage\">${MC_HOMEPAGE_URL}</url>\n")
  endif()
  if(MC_SCREENSHOT_URL AND id STREQUAL "com.tovalo.mediaconv")
    string(APPEND MC_APPSTREAM_LINKS "  <screenshots>\n    <screenshot type=\"default\">\n"
      "      <caption>The job list after a batch of three files</caption>\n"
      "      <image>${MC_SCREENSHOT_URL}</image>\n    </screenshot>\n  </screenshots>\n")
  endif()
  install(FILES ${src}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${src}/${id}.metainfo.xml ${PROJECT_BINARY_DIR}/desktop/${id}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/desktop/${id}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${src}/icons/${id}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${MC_ICON_SIZES})
    install(FILES ${src}/icons/png/${size}/${id}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

# Documentation as Debian wants it in the package: the copyright file (machine-readable format),
# the changelog and a manual page for each program, compressed with gzip -9n (no time stamps, so
# that two builds give the same files). mediaconv-cli's page is made from its own --help by
# help2man; the window programs' pages are written by hand (man/).
set(_mc_doc ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${_mc_doc})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${_mc_doc}/changelog @ONLY)
set(_mc_gz)
foreach(page mediaconv amvconv)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${_mc_doc}/${page}.1 @ONLY)
endforeach()
find_program(MC_HELP2MAN help2man)
if(MC_HELP2MAN)
  add_custom_command(OUTPUT ${_mc_doc}/mediaconv-cli.1
    COMMAND ${MC_HELP2MAN} --no-info --no-discard-stderr
            --name "command-line front end of the mediaconv conversion core"
            --include ${PROJECT_SOURCE_DIR}/man/mediaconv-cli.h2m
            --output ${_mc_doc}/mediaconv-cli.1 $<TARGET_FILE:mediaconv-cli>
    DEPENDS mediaconv-cli ${PROJECT_SOURCE_DIR}/man/mediaconv-cli.h2m
    COMMENT "Manual page of mediaconv-cli from its --help")
  set(_mc_pages mediaconv amvconv mediaconv-cli)
else()
  message(WARNING "help2man missing (scripts/install-deps.sh installs it): the package has no "
                  "manual page for mediaconv-cli")
  set(_mc_pages mediaconv amvconv)
endif()
foreach(doc ${_mc_pages})
  set(_src ${_mc_doc}/${doc}.1)
  add_custom_command(OUTPUT ${_src}.gz
    COMMAND gzip -9n -c ${_src} > ${_src}.gz
    DEPENDS ${_src})
  list(APPEND _mc_gz ${_src}.gz)
  install(FILES ${_src}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${_mc_doc}/changelog.gz
  COMMAND gzip -9n -c ${_mc_doc}/changelog > ${_mc_doc}/changelog.gz
  DEPENDS ${_mc_doc}/changelog)
add_custom_target(mc_docs ALL DEPENDS ${_mc_gz} ${_mc_doc}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${_mc_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mediaconv)

# Shell completion of mediaconv-cli for bash.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/completion/mediaconv-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
