# Run at install time: writes the desktop entry and the D-Bus service with the path the program is
# installed at, so that `cmake --install --prefix` gets its own, and installs them (DESTDIR and the
# install manifest included). Given vova_share (the source's share folder) and vova_staging.
get_filename_component(vova_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(VOVA_BINDIR "${vova_prefix}/bin")
configure_file("${vova_share}/applications/com.veziviv.vovadavare.desktop.in"
               "${vova_staging}/com.veziviv.vovadavare.desktop" @ONLY)
configure_file("${vova_share}/dbus-1/services/com.veziviv.vovadavare.service.in"
               "${vova_staging}/com.veziviv.vovadavare.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${vova_staging}/com.veziviv.vovadavare.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/dbus-1/services" TYPE FILE
     FILES "${vova_staging}/com.veziviv.vovadavare.service")
