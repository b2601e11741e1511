# Installation and the Debian package. Tillora installs as one self-contained
# folder, by default /opt/tillora, which is also the work directory: the host
# program, the core and its driver side by side, the host's web extension (both programs dlopen the core
# from their own folder, so nothing needs an rpath), the sample client
# configuration, the print templates, and the desktop entry with its icon.
#
#   cmake --install BUILD [--prefix DIR]     lays out the folder
#   cd BUILD && cpack -G DEB                 builds tillora_VERSION_ARCH.deb
#
# The package also puts the desktop entry into /usr/share/applications, where
# menus look for it. That copy is the component "menu", left out of a plain
# `cmake --install` so that installing into a scratch folder never touches
# the system.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/tillora CACHE PATH "The folder Tillora installs into" FORCE)
endif()
set(TILLORA_PACKAGE_FOLDER /opt/tillora)
set(TILLORA_INSTALL_SOURCES ${CMAKE_SOURCE_DIR}/host/install)

install(TARGETS tillora pexlunectl RUNTIME DESTINATION . COMPONENT runtime)
install(TARGETS pexlune LIBRARY DESTINATION . COMPONENT runtime)
# The web extension that carries the window's page calls, in a folder of its
# own: the engine loads every library of the folder it is given.
# (Sanitizer builds have none: the window then calls through the engine.)
if(TARGET tillora_bridge)
  install(TARGETS tillora_bridge LIBRARY DESTINATION webext COMPONENT runtime)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/config/ClientConfig.xml ${TILLORA_INSTALL_SOURCES}/tillora.svg
  DESTINATION . COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/templates/ DESTINATION templates COMPONENT runtime)

# The desktop entry names the installed program and icon by absolute path, so
# it is written at install time, when the final folder is known. (CPack runs
# the install with DESTDIR, so there too CMAKE_INSTALL_PREFIX is the folder on
# the target machine, never a path of the build host.)
function(tillora_install_desktop_entry destination component)
  set(staged ${CMAKE_BINARY_DIR}/install-staging/${component}/tillora.desktop)
  install(CODE "
    set(TILLORA_FOLDER \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file([[${TILLORA_INSTALL_SOURCES}/tillora.desktop]] [[${staged}]] @ONLY)
    file(INSTALL [[${staged}]] DESTINATION \"${destination}\")"
    COMPONENT ${component} ${ARGN})
endfunction()
tillora_install_desktop_entry("\${CMAKE_INSTALL_PREFIX}" runtime)
tillora_install_desktop_entry(/usr/share/applications menu EXCLUDE_FROM_ALL)

# --- The Debian package -------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tillora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tillora")
set(CPACK_PACKAGE_CONTACT "Tillora developers <developers@tillora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "point-of-sale client for the snack counter of an internet café")
# CPack puts the summary in the first line; the text below is the long part.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tillora sells snacks and drinks at the counter of an internet café: it
keeps the catalogue of the café's inventory server, takes orders, prints
receipts, order labels and handover sheets through CUPS, and closes the
cashiers' work sections. It runs as a window (GTK 3 and WebKitGTK) or, with
--headless, serves its page to a browser on the same machine.
.
Everything lives in ${TILLORA_PACKAGE_FOLDER}, which is also where the counter
keeps its settings, database and logs: add the cashiers' accounts to the
group tillora so that they may write there.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${TILLORA_PACKAGE_FOLDER})
set(CPACK_INSTALL_PREFIX ${TILLORA_PACKAGE_FOLDER})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime menu)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME tillora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the core's CJK
# font is needed for every page and printed form, the CUPS tools for setting
# up the counter's printers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")

set(TILLORA_FOLDER ${TILLORA_PACKAGE_FOLDER})
configure_file(${TILLORA_INSTALL_SOURCES}/postinst ${CMAKE_BINARY_DIR}/install-staging/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/install-staging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
