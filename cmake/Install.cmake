# What `cmake --install` and the package put where (GNUInstallDirs): the three programs into
# bin, a menu entry and AppStream metadata for each window program, and their icons as SVG
# with PNG sizes in the hicolor theme.
install(TARGETS mediaconv mediaconv-cli amvconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(id ${MC_DESKTOP_IDS})
  set(src ${PROJECT_SOURCE_DIR}/desktop)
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
