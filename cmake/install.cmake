# Install rules: the executables, their manual pages, the editor support files and the package
# documentation, in the usual places. Ends with the Debian package settings (cmake/package.cmake).
#
#   cmake --install build --prefix /usr/local
#
# Manual pages are built from man/<name>.<section>.scd with scdoc and installed gzip'd; without
# scdoc they are left out, with a warning.

include(GNUInstallDirs)

# Directories the install creates are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The package is called strumwright; its documentation and data live under that name.
set(STRUMWRIGHT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/strumwright)
set(STRUMWRIGHT_DATADIR ${CMAKE_INSTALL_DATADIR}/strumwright)

install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET strumwright)
  install(TARGETS strumwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Compressed copies are built with gzip -9n: best compression and no name or time stamp inside,
# so the same source gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)

file(GLOB MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.scd)
find_program(SCDOC_EXECUTABLE scdoc)
# The pages carry the date of the latest changelog entry rather than the day of the build.
set(man_date_env)
find_program(DPKG_PARSECHANGELOG_EXECUTABLE dpkg-parsechangelog)
if(DPKG_PARSECHANGELOG_EXECUTABLE)
  execute_process(
    COMMAND ${DPKG_PARSECHANGELOG_EXECUTABLE} -l ${PROJECT_SOURCE_DIR}/packaging/changelog
      -S Timestamp
    OUTPUT_VARIABLE release_timestamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(release_timestamp MATCHES "^[0-9]+$")
    set(man_date_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_timestamp})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/changelog)
endif()
set(MAN_OUTPUTS)
if(MAN_SOURCES AND NOT SCDOC_EXECUTABLE)
  message(WARNING "scdoc not found: the manual pages are not built or installed")
elseif(MAN_SOURCES)
  foreach(source ${MAN_SOURCES})
    get_filename_component(page ${source} NAME_WLE)            # strumwright-lsp.1
    string(REGEX MATCH "[^.]+$" section ${page})                # 1
    set(roff ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${man_date_env} ${SCDOC_EXECUTABLE} < ${source} > ${roff}
      COMMAND ${GZIP_EXECUTABLE} -9nf ${roff}
      DEPENDS ${source}
      COMMENT "Building manual page ${page}"
      VERBATIM)
    list(APPEND MAN_OUTPUTS ${roff}.gz)
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endif()

# The changelog, in Debian's format, as the documentation folder wants it.
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP_EXECUTABLE} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(strumwright_docs ALL DEPENDS ${MAN_OUTPUTS} ${CHANGELOG_GZ})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CHANGELOG_GZ}
  DESTINATION ${STRUMWRIGHT_DOCDIR})

# Editor support files: everything under editors/ but tests, installed npm packages and build
# output (build, out and dist folders, packed extensions, byte-compiled Lisp).
if(EXISTS ${PROJECT_SOURCE_DIR}/editors)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/ DESTINATION ${STRUMWRIGHT_DATADIR}/editors
    PATTERN tests EXCLUDE
    PATTERN test EXCLUDE
    PATTERN node_modules EXCLUDE
    PATTERN build EXCLUDE
    PATTERN out EXCLUDE
    PATTERN dist EXCLUDE
    PATTERN "*.vsix" EXCLUDE
    PATTERN "*.elc" EXCLUDE
    PATTERN ".git*" EXCLUDE)
endif()

# For the Debian package only (cmake/package.cmake asks for this component; a plain install leaves
# it out): the binaries lose the compiler's notes as well as their symbols, as Debian's own tools
# strip them, and Lintian gets its notes on the package.
set(STRUMWRIGHT_PROGRAMS ${PROJECT_NAME})
if(TARGET strumwright)
  list(APPEND STRUMWRIGHT_PROGRAMS strumwright)
endif()
if(CMAKE_STRIP)
  foreach(program ${STRUMWRIGHT_PROGRAMS})
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
    string(APPEND installed "/$<TARGET_FILE_NAME:${program}>")
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
        --remove-section=.comment --remove-section=.note \"${installed}\"
        COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT debian EXCLUDE_FROM_ALL)
  endforeach()
endif()

# Lintian's notes: the ones on the editor files only when there are editor files, since a note on
# a file that is not there is a complaint of its own.
set(overrides_sources ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
if(EXISTS ${PROJECT_SOURCE_DIR}/editors)
  list(APPEND overrides_sources ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.editors)
endif()
set(overrides_text "")
foreach(source ${overrides_sources})
  file(READ ${source} text)
  string(APPEND overrides_text "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/lintian-overrides CONTENT "${overrides_text}"
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME strumwright
  COMPONENT debian EXCLUDE_FROM_ALL)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
