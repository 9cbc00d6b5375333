# The Debian package, built by CPack from the install rules (scripts/package does it all):
#
#   cpack --config build/CPackConfig.cmake -G DEB
#
# gives strumwright_<version>_<arch>.deb in build/packages/. Its dependencies come from
# dpkg-shlibdeps, which reads the libraries the installed binaries really load.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strumwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "strumwright maintainers")
set(CPACK_PACKAGE_CONTACT
  "${CPACK_PACKAGE_VENDOR} <maintainers@users.noreply.c-seed-b70ee89c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "language server for ChordPro song files")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain install puts in place, and Lintian's notes on top.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_PACKAGE_NAME strumwright)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # strumwright_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is the summary above; CPack indents these lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
strumwright-lsp is a Language Server Protocol server for ChordPro songs: plain
text in which chords stand in square brackets inside the lyrics and directives
stand in braces. An editor starts it and talks to it over standard input and
output. It publishes parse errors as diagnostics, completes directive names,
metadata keys and chord names, shows directive documentation and guitar chord
diagrams on hover, and formats whole documents.
.
The package also ships editor support files for Vim, Neovim, Emacs, Visual
Studio Code and Helix, and the manual pages.]=])

include(CPack)
