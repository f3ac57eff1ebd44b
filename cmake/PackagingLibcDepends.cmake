# Read by cpack: the plug-in package depends on the C library version that
# its symbol versions ask for.
execute_process(COMMAND ${CPACK_VSB_READELF} -V ${CPACK_VSB_PLUGIN_FILE}
                OUTPUT_VARIABLE _vsb_versions RESULT_VARIABLE _vsb_status ERROR_QUIET)
if(NOT _vsb_status EQUAL 0)
  message(FATAL_ERROR "cannot read the symbol versions of ${CPACK_VSB_PLUGIN_FILE}")
endif()
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" _vsb_needed "${_vsb_versions}")
set(_vsb_libc 2.4)
foreach(_v IN LISTS _vsb_needed)
  string(REPLACE "GLIBC_" "" _v "${_v}")
  if(_v VERSION_GREATER _vsb_libc)
    set(_vsb_libc ${_v})
  endif()
endforeach()
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "libc6 (>= ${_vsb_libc})")
