# The install layout: `cmake --install BUILD --prefix PREFIX` puts
#   the programs                      in PREFIX/bin
#   the components (shared libraries) in PREFIX/lib/qv-manager
#   language files, the user script   in PREFIX/share/qv-manager (the page scanner's own language files
#                                        in its subfolder Brenmor_IE_COM/lang)
#   the desktop entry and the icon    in PREFIX/share/applications and PREFIX/share/icons
# The programs find their files there and, in a build tree, where the build puts them (platform/env.h).
set(QVM_COMPONENT_DIR lib/qv-manager)
set(QVM_DATA_DIR share/qv-manager)

install(TARGETS qv-manager qvHelper qv-send-links Tarnik qvmHelper_options qv-shell-menu qv-xpcom-host qv-page-host
                qv-regsvr qvreg
        RUNTIME DESTINATION bin)
# The components are loaded by their full path, never linked against.
install(TARGETS ie qvexex64 IQvXpCom lumocfg LIBRARY DESTINATION ${QVM_COMPONENT_DIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/lang/ DESTINATION ${QVM_DATA_DIR}/lang FILES_MATCHING PATTERN "*.lang")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ie/lang/ DESTINATION ${QVM_DATA_DIR}/Brenmor_IE_COM/lang
        FILES_MATCHING PATTERN "*.lang")
install(FILES ${CMAKE_SOURCE_DIR}/handoff/operaoptions/OperaPlugin/qvmHelper.js DESTINATION ${QVM_DATA_DIR}/OperaPlugin)

install(FILES ${CMAKE_SOURCE_DIR}/ui/resources/qv-manager.svg DESTINATION share/icons/hicolor/scalable/apps)
# The desktop entry names the program by its full installed path, which is known only when installing
# (--prefix may differ from the configured prefix).
install(CODE "
  set(QVM_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/qv-manager\")
  configure_file(\"${CMAKE_SOURCE_DIR}/ui/resources/qv-manager.desktop.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/qv-manager.desktop\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/qv-manager.desktop\")
")
