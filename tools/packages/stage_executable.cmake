# CPack pre-build script: runs once per generator on its staged tree, before the package is
# made. Strips the staged executable and gives it the generator's bundle-kind code; the
# build tree's executable is never touched.

set(kind_DEB DEB)
set(kind_RPM RPM)
set(code "${kind_${CPACK_GENERATOR}}")
if(NOT code)
  message(FATAL_ERROR "no bundle kind code for the CPack generator ${CPACK_GENERATOR}")
endif()

# The Debian changelog and lintian's overrides are the .deb's; the .rpm carries its changelog
# in its header.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
  file(REMOVE "${share}/doc/vorix/changelog.Debian.gz")
  file(REMOVE_RECURSE "${share}/lintian")
endif()

set(exe "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/vorix_release")
if(NOT EXISTS "${exe}")
  message(FATAL_ERROR "the staged executable ${exe} is missing")
endif()

# The bridge's web-process module is stripped with it.
set(module "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/pane/web-extensions/pane_web_extension.so")
if(CPACK_VORIX_STRIP)
  foreach(file "${exe}" "${module}")
    execute_process(COMMAND "${CPACK_VORIX_STRIP}" --strip-unneeded "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "stripping ${file} failed: ${status}")
    endif()
  endforeach()
endif()

execute_process(COMMAND "${CPACK_VORIX_PYTHON}" "${CPACK_VORIX_SET_KIND}" "${exe}" "${code}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "setting the bundle kind of ${exe} to ${code} failed")
endif()
