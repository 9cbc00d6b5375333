# The version written in text files that CMake does not generate (the README, the Debian
# changelog, the editors' packages): each must be the project() version of CMakeLists.txt, so a
# release that moves the version there and forgets one of them fails the tests. Run by ctest:
#
#   cmake -DVERSION=0.5.0 -DSOURCE_DIR=/path/to/source -P cmake/version_texts.cmake
#
# A new file that carries the version gets one line below.

if(NOT VERSION OR NOT SOURCE_DIR)
  message(FATAL_ERROR "version_texts.cmake needs -DVERSION=... and -DSOURCE_DIR=...")
endif()

set(mismatches "")

# Every match of `regex` in `file` (its first group is the version) must be VERSION, and there
# must be at least one.
function(expect_in file regex)
  file(READ "${SOURCE_DIR}/${file}" text)
  # A ";" would split the list of matches, so the comment starts of Lisp are taken away first.
  string(REGEX REPLACE "\n;+ *" "\n" text "${text}")
  string(REGEX MATCHALL "${regex}" found "${text}")
  if(NOT found)
    list(APPEND mismatches "${file}: no version found (by ${regex})")
  endif()
  foreach(match IN LISTS found)
    string(REGEX REPLACE "${regex}" "\\1" written "${match}")
    if(NOT written STREQUAL VERSION)
      string(STRIP "${match}" shown)
      list(APPEND mismatches "${file}: ${written} in \"${shown}\"")
    endif()
  endforeach()
  set(mismatches "${mismatches}" PARENT_SCOPE)
endfunction()

# The "version" of a package.json must be VERSION; in a package-lock.json, also the one of its
# own package (the member "" of "packages").
function(expect_package file)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(JSON written ERROR_VARIABLE error GET "${text}" version)
  set(where "version")
  if(NOT error AND file MATCHES "package-lock\\.json$" AND written STREQUAL VERSION)
    string(JSON written ERROR_VARIABLE error GET "${text}" packages "" version)
    set(where "packages.\"\".version")
  endif()
  if(error)
    list(APPEND mismatches "${file}: no ${where} (${error})")
  elseif(NOT written STREQUAL VERSION)
    list(APPEND mismatches "${file}: ${where} is ${written}")
  endif()
  set(mismatches "${mismatches}" PARENT_SCOPE)
endfunction()

expect_in(README.md "strumwright_([0-9][0-9.]*)_amd64\\.deb")
expect_in(packaging/changelog "^strumwright \\(([^)]*)\\)")
expect_in(editors/emacs/chordpro-mode.el "\nVersion: ([0-9][0-9.]*)")
expect_package(editors/vscode/package.json)
expect_package(editors/vscode/package-lock.json)
expect_package(e2e/package.json)
expect_package(e2e/package-lock.json)

if(mismatches)
  list(JOIN mismatches "\n  " lines)
  message(FATAL_ERROR "The project's version is ${VERSION}, but:\n  ${lines}")
endif()
message(STATUS "every version text reads ${VERSION}")
