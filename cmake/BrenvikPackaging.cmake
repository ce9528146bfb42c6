# Debian packages with CPack: brenvik-shorturl (the desktop tool, its desktop entry
# and icon, brenvik-shorten) and brenvik-shortd (the service, its unit, options and
# manual page). Install rules fall into the components "desktop" and "service" by
# the folder they are made in (see the top-level CMakeLists.txt).
#   cpack --config build/X/CPackConfig.cmake -B build/packages   (scripts/package.sh)

set(BRENVIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/service/packaging)

# Each package carries the copyright file and a compressed changelog.
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9nc ${BRENVIK_PACKAGING_DIR}/changelog > changelog.gz
  DEPENDS ${BRENVIK_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(brenvik_package_changelog ALL DEPENDS changelog.gz)
foreach(component_package IN ITEMS "desktop;brenvik-shorturl" "service;brenvik-shortd")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${BRENVIK_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenvik)
set(CPACK_PACKAGE_VENDOR "Brenvik developers")
set(CPACK_PACKAGE_CONTACT "Brenvik developers <packages@brenvik.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL desktop service)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brenvik.example/")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME brenvik-shorturl)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "libqt6svg6")
# CPack indents the lines after the first itself.
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "URL-shortening desktop tool with a Chinese interface
Type a long web address and, if you like, a custom short name, press Generate,
and the short address from a shortening service appears. Includes
brenvik-shorten, a command-line client taking the same road.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME brenvik-shortd)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${BRENVIK_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "self-hostable URL-shortening service
brenvik-shortd answers the Brenvik desktop tool's create requests and redirects
short addresses, with links in SQLite or in PostgreSQL shared by several
instances. Ships a sandboxed systemd unit, operator commands to list, disable
and delete links, a host block list and Prometheus metrics.")

include(CPack)
