# What `cmake --install` puts where, and the packages `cpack` makes of it: a Debian
# package of the Linux build, a zip of the Windows build.

if(WIN32)
  # One folder to unpack anywhere, named as the README says: the launcher and a
  # README in Windows line endings.
  set(OMBIT_ZIP_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  set(CPACK_PACKAGE_FILE_NAME ${OMBIT_ZIP_FOLDER})
  install(TARGETS ombit RUNTIME DESTINATION .)
  configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  include(GNUInstallDirs)
  install(TARGETS ombit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/ombit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB)
endif()

set(OMBIT_MAINTAINER "ombit developers <ombit@example.org>"
  CACHE STRING "Who the Debian package names as its maintainer")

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
include(CPack)
