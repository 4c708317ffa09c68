# What `cmake --install` puts where, and the packages `cpack` makes of it: a Debian
# package of the Linux build, a zip of the Windows build.

set(OMBIT_MAINTAINER "ombit developers <ombit@example.org>"
  CACHE STRING "Who the Debian package names as its maintainer")

if(WIN32)
  # One folder to unpack anywhere, named as the README says: the launcher, a
  # README and the licence, both in Windows line endings.
  set(OMBIT_ZIP_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  set(CPACK_PACKAGE_FILE_NAME ${OMBIT_ZIP_FOLDER})
  install(TARGETS ombit RUNTIME DESTINATION .)
  configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  include(GNUInstallDirs)
  include(cmake/debian-changelog.cmake)
  install(TARGETS ombit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The documentation as Debian wants it, made at configure time so that an
  # install after building the launcher alone has it: the manual page and the
  # changelog compressed with gzip -9n (no name, no time: the same bytes from
  # every build), and the copyright file in Debian's machine-readable format.
  set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
  file(MAKE_DIRECTORY ${doc})
  find_program(OMBIT_GZIP gzip)
  function(ombit_gzip from to)
    if(OMBIT_GZIP)
      execute_process(COMMAND ${OMBIT_GZIP} -9n INPUT_FILE ${from} OUTPUT_FILE ${to}
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "gzip ${from}: ${failed}")
      endif()
    else()
      # CMake's own gzip stamps the time into the file; still a valid page.
      file(ARCHIVE_CREATE OUTPUT ${to} PATHS ${from} FORMAT raw COMPRESSION GZip
        COMPRESSION_LEVEL 9)
    endif()
  endfunction()
  ombit_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/ombit.1 ${doc}/ombit.1.gz)
  ombit_debian_changelog(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${doc}/changelog
    ${PROJECT_NAME} "${OMBIT_MAINTAINER}")
  ombit_gzip(${doc}/changelog ${doc}/changelog.gz)

  # A static launcher holds parts of the C library and of GCC's run-time
  # libraries: the copyright file names them, their licences, and the source
  # packages they came from where dpkg knows them, which is where the LGPL's
  # offer of glibc's source points.
  set(OMBIT_STATIC_HEADER "")
  set(OMBIT_STATIC_LICENSES "")
  if(OMBIT_STATIC)
    find_program(OMBIT_DPKG_QUERY dpkg-query)
    set(sources "")
    foreach(library libc.a libstdc++.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(OMBIT_DPKG_QUERY AND IS_ABSOLUTE "${path}")
        get_filename_component(path "${path}" REALPATH)
        execute_process(COMMAND ${OMBIT_DPKG_QUERY} --search ${path}
          OUTPUT_VARIABLE holder OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND holder MATCHES "^([^:, ]+)")
          execute_process(COMMAND ${OMBIT_DPKG_QUERY} --show
            "--showformat=\${source:Package} \${source:Version}" ${CMAKE_MATCH_1}
            OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
          if(NOT failed AND source MATCHES "^[^ ]+ [^ ]+$")
            string(APPEND sources "  ${source}\n")
          endif()
        endif()
      endif()
    endforeach()
    if(sources)
      set(sources " .\n The parts came from these Debian source packages:\n${sources}")
    endif()
    string(CONCAT OMBIT_STATIC_HEADER
      "Copyright: 2026 ombit developers\n"
      " Free Software Foundation, Inc. and others\n"
      "License: Expat and LGPL-2.1+ and GPL-3+ with GCC-exception-3.1 exception\n"
      "Comment: usr/bin/ombit is linked statically. Besides ombit's own code it\n"
      " holds parts of the GNU C Library, under the LGPL, and of GCC's run-time\n"
      " libraries libstdc++ and libgcc, under the GPL with the GCC Runtime\n"
      " Library Exception.\n"
      "${sources}"
      " .\n"
      " The exception lets the launcher be passed on under ombit's own licence.\n"
      " The LGPL asks whoever passes it on to give with it, or offer in writing,\n"
      " the source of that C library, and the means to link the launcher again\n"
      " with a changed one: ombit's source archive, which builds it.\n")
    file(READ packaging/copyright-static.in OMBIT_STATIC_LICENSES)
    string(PREPEND OMBIT_STATIC_LICENSES "\n")
  endif()
  configure_file(packaging/copyright.in ${doc}/copyright @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    man/ombit.1 CHANGELOG.md packaging/copyright.in packaging/copyright-static.in)
  install(FILES ${doc}/ombit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The static link is lintian's one complaint, and it is on purpose: the
  # override says why.  It is the package's alone, not `cmake --install`'s, and
  # a launcher that is not static needs none.
  if(OMBIT_STATIC)
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
    set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
  endif()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION
  "ombit is started in place of a program, with that program's name and
arguments on its command line. It starts the program confined to processor 0
from its first instruction and waits until it has ended. It is meant for
programs that crash on machines with several processors. Its arguments are
passed on and never interpreted.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OMBIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Whatever the launcher is linked against, found in the staged files; a static
# launcher needs nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The source archive, from the package_source target: ombit-1.0.tar.gz, one
# folder ombit-1.0 with the source tree less version control, build trees and
# the benchmark's results, which are one machine's.  The patterns are anchored
# at the source tree, which may itself lie in a folder named build.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
function(ombit_regex_of_path out path)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" path "${path}")
  set(${out} "^${path}" PARENT_SCOPE)
endfunction()
ombit_regex_of_path(root ${CMAKE_SOURCE_DIR})
set(CPACK_SOURCE_IGNORE_FILES
  "${root}/\\.git(/|$)"
  "${root}/build/"
  "${root}/CMakeUserPresets\\.json$"
  "${root}/bench/results\\.md$"
  "/__pycache__/")
if(NOT CMAKE_BINARY_DIR STREQUAL CMAKE_SOURCE_DIR)
  # This build tree, wherever it is in the source tree.
  ombit_regex_of_path(tree ${CMAKE_BINARY_DIR})
  list(APPEND CPACK_SOURCE_IGNORE_FILES "${tree}/")
endif()
# The values go into CPack's configuration as they are, backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
