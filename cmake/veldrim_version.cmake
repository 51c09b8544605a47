# The version of the program, its package, its manual page and the release files, worked out in
# this one place from two facts: the release number that project() in CMakeLists.txt holds, and
# whether CHANGELOG.md has entries under "## Unreleased". With entries there, the tree is a
# development version of that release (1.1.0-dev; the Debian package 1.1.0~dev-1, which sorts
# before 1.1.0-1); without, it is the release itself, and CHANGELOG.md's last dated heading
# must name it. A tree that would name itself a release it is not stops the build.
#
# Included by CMakeLists.txt after project(). Run as a script, it prints one field on standard
# output, for the shell scripts of packaging and CI:
#
#   cmake -DVELDRIM_FIELD=version|debian|date|number -P cmake/veldrim_version.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

# Sets VELDRIM_VERSION, VELDRIM_DEBIAN_VERSION and VELDRIM_RELEASE_DATE (empty for a development
# version) in the caller's scope.
function(veldrim_version number changelog)
  file(STRINGS "${changelog}" lines)
  set(section "")
  set(first_heading "")
  set(unreleased_entries 0)
  set(released "")
  set(released_date "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      if(first_heading STREQUAL "")
        set(first_heading "${line}")
      endif()
      set(section "${line}")
      if(released STREQUAL "" AND line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
        set(released "${CMAKE_MATCH_1}")
        set(released_date "${CMAKE_MATCH_2}")
      endif()
    elseif(section STREQUAL "## Unreleased" AND line MATCHES "[^ ]")
      math(EXPR unreleased_entries "${unreleased_entries} + 1")
    endif()
  endforeach()
  if(NOT first_heading STREQUAL "## Unreleased" AND NOT first_heading MATCHES "^## ${released} \\(")
    message(FATAL_ERROR "CHANGELOG.md: its first heading, \"${first_heading}\", is neither "
                        "\"## Unreleased\" nor a release with its date, such as \"## 1.0.0 (2026-12-21)\"")
  endif()
  if(unreleased_entries GREATER 0)
    if(NOT released STREQUAL "" AND NOT number VERSION_GREATER released)
      message(FATAL_ERROR "CHANGELOG.md has entries under \"Unreleased\", so this tree is a "
                          "development version of the next release, but CMakeLists.txt's project() "
                          "is at ${number} and ${released} is released: raise its VERSION")
    endif()
    set(VELDRIM_VERSION "${number}-dev" PARENT_SCOPE)
    set(VELDRIM_DEBIAN_VERSION "${number}~dev-1" PARENT_SCOPE)
    set(VELDRIM_RELEASE_DATE "" PARENT_SCOPE)
  else()
    if(NOT number STREQUAL released)
      message(FATAL_ERROR "CMakeLists.txt's project() is at ${number}, but CHANGELOG.md has "
                          "nothing under \"Unreleased\" and its last release is \"${released}\": "
                          "date ${number} in CHANGELOG.md, or list its changes under \"## Unreleased\"")
    endif()
    set(VELDRIM_VERSION "${number}" PARENT_SCOPE)
    set(VELDRIM_DEBIAN_VERSION "${number}-1" PARENT_SCOPE)
    set(VELDRIM_RELEASE_DATE "${released_date}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  file(STRINGS "${root}/CMakeLists.txt" project_line REGEX "^project\\(veldrim VERSION ")
  string(REGEX REPLACE "^project\\(veldrim VERSION ([^ )]*).*" "\\1" number "${project_line}")
  veldrim_version("${number}" "${root}/CHANGELOG.md")
  if(VELDRIM_FIELD STREQUAL "version")
    set(value "${VELDRIM_VERSION}")
  elseif(VELDRIM_FIELD STREQUAL "debian")
    set(value "${VELDRIM_DEBIAN_VERSION}")
  elseif(VELDRIM_FIELD STREQUAL "date")
    set(value "${VELDRIM_RELEASE_DATE}")
  elseif(VELDRIM_FIELD STREQUAL "number")
    set(value "${number}")
  else()
    message(FATAL_ERROR "usage: cmake -DVELDRIM_FIELD=version|debian|date|number -P ${CMAKE_SCRIPT_MODE_FILE}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${value}")
else()
  veldrim_version("${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
endif()
