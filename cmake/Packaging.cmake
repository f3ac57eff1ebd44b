# Installation and Debian packages.
#
# `cmake --install` puts VelkSpireBand.so into <prefix>/lib/vst, one of the
# folders Linux VST 2 hosts scan, and the LV2 bundle VelkSpireBand.lv2 into
# <prefix>/lib/lv2. `cpack` in a build folder makes a .deb that installs them
# to /usr/lib/vst and /usr/lib/lv2; in a cross build the package gets the
# target's Debian architecture (arm64, armhf). A native build also packages
# velkspire-render as velkspireband-tools.

set(VSB_VST_INSTALL_DIR lib/vst CACHE STRING "Folder below the prefix for the VST 2 plug-in")
install(TARGETS VelkSpireBand LIBRARY DESTINATION ${VSB_VST_INSTALL_DIR} COMPONENT plugin)
set(VSB_LV2_INSTALL_DIR lib/lv2 CACHE STRING "Folder below the prefix for the LV2 bundle")
install(TARGETS VelkSpireBand_lv2 LIBRARY DESTINATION ${VSB_LV2_INSTALL_DIR}/VelkSpireBand.lv2 COMPONENT plugin)
install(FILES ${VSB_LV2_TURTLE_FILES} DESTINATION ${VSB_LV2_INSTALL_DIR}/VelkSpireBand.lv2 COMPONENT plugin)

# Debian's name for the architecture the build is for.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(VSB_DEB_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(VSB_DEB_ARCHITECTURE armhf)
  else()
    message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VSB_DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT VSB_DEB_ARCHITECTURE)
    set(VSB_DEB_ARCHITECTURE amd64)
  endif()
endif()

set(VSB_PACKAGE_CONTACT "Velk" CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkspireband)
set(CPACK_PACKAGE_VENDOR Velk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VSB_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Five-band lookahead limiter and loudness maximiser (VST 2.x and LV2 plug-in)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VSB_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME velkspireband)
string(CONCAT CPACK_COMPONENT_PLUGIN_DESCRIPTION
       "VelkSpireBand splits the signal into five bands at movable crossovers, limits each band with its own\n"
       "lookahead limiter and holds the sum under the ceiling with a final limiter that watches inter-sample\n"
       "peaks. Installs VelkSpireBand.so into /usr/lib/vst for Linux VST 2 hosts and the bundle\n"
       "VelkSpireBand.lv2 into /usr/lib/lv2 for LV2 hosts.")
set(CPACK_COMPONENTS_ALL plugin)

if(TARGET velkspire-render)
  list(APPEND CPACK_COMPONENTS_ALL tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velkspireband-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "velkspireband (= ${PROJECT_VERSION})")
  string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
         "velkspire-render renders audio files through VelkSpireBand offline and reports loudness,\n"
         "true peak and gain reduction.")
endif()

# The plug-in needs nothing but libc and libm. Its minimum C library version
# is read from the built libraries' symbol versions when the package is made,
# which also works for cross builds where dpkg-shlibdeps cannot look.
set(CPACK_VSB_PLUGIN_FILE ${CMAKE_BINARY_DIR}/VelkSpireBand.so ${VSB_LV2_BUNDLE_DIR}/VelkSpireBand.so)
if(VSB_READELF)
  set(CPACK_VSB_READELF ${VSB_READELF})
else()
  set(CPACK_VSB_READELF readelf)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingLibcDepends.cmake)

include(CPack)
