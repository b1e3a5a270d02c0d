# Installing the kit, and the CMake package that hosts find it by.
#
#   lib/tessivar/         the in-process servers, the runtime and data libraries,
#                         the user interface backends and the help directory:
#                         the forms runtime finds its plugins and help files
#                         beside itself, and each library finds the others
#                         there through an $ORIGIN run path
#   include/tessivar/     the headers a host compiles against
#   bin/tessivar          the command, with a run path to lib/tessivar
#   lib/cmake/Tessivar/   find_package(Tessivar)
#
# The forms runtime, its backends and container, and the control libraries
# install themselves into lib/tessivar from their own folders; the rest is
# installed here. The installed tree is relocatable: nothing in it names the
# prefix it was installed to.

include(CMakePackageConfigHelpers)

set(TESSIVAR_INSTALL_LIBDIR lib/tessivar)
set(TESSIVAR_INSTALL_CMAKEDIR lib/cmake/Tessivar)

# Every library of the kit that can be installed, whoever installs it.
set(tessivar_installed_libraries)
foreach(target
    tessivar_automation tessivar_data tessivar_forms tessivar_forms_container
    tessivar_forms_scripted tessivar_forms_qt tessivar_forms_terminal
    Tessivar Kelmarin Dorvasel Pallurin)
  if(TARGET ${target})
    list(APPEND tessivar_installed_libraries ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

foreach(target tessivar_automation tessivar_data Tessivar)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${TESSIVAR_INSTALL_LIBDIR})
  endif()
endforeach()

if(TARGET tessivar)
  set_target_properties(tessivar PROPERTIES INSTALL_RPATH "$ORIGIN/../${TESSIVAR_INSTALL_LIBDIR}")
  install(TARGETS tessivar RUNTIME DESTINATION bin)
endif()

# Public headers, by the library that owns them. Each folder already holds
# tessivar/<layer>/, so they merge under include/tessivar.
foreach(entry
    tessivar_automation:platform/automation/include
    tessivar_data:platform/data/include
    tessivar_forms:platform/forms/include
    tessivar_forms_container:platform/forms/container/include
    Tessivar:engine/include
    Kelmarin:controls/include)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 owner)
  list(GET parts 1 folder)
  if(TARGET ${owner} AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/tessivar)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/tessivar DESTINATION include
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

# The package's imported targets, written from the build's own targets so
# that file names and dependencies are the ones built. Paths are relative to
# the package file, so the installed tree can move.
set(package_targets "")

# tessivar_package_library(NAME name TARGET target KIND SHARED|MODULE
#                          [INCLUDES] [LINKS imported...])
function(tessivar_package_library)
  cmake_parse_arguments(P "INCLUDES" "NAME;TARGET;KIND" "LINKS" ${ARGN})
  if(NOT TARGET ${P_TARGET})
    return()
  endif()
  set(name Tessivar::${P_NAME})
  string(APPEND package_targets
    "add_library(${name} ${P_KIND} IMPORTED)\n"
    "set_target_properties(${name} PROPERTIES\n"
    "  IMPORTED_LOCATION \"\${_tessivar_libdir}/$<TARGET_FILE_NAME:${P_TARGET}>\"")
  if(P_KIND STREQUAL "SHARED")
    string(APPEND package_targets "\n  IMPORTED_SONAME \"$<TARGET_SONAME_FILE_NAME:${P_TARGET}>\"")
  endif()
  if(P_INCLUDES)
    string(APPEND package_targets "\n  INTERFACE_INCLUDE_DIRECTORIES \"\${_tessivar_includedir}\"")
  endif()
  if(P_LINKS)
    string(APPEND package_targets "\n  INTERFACE_LINK_LIBRARIES \"${P_LINKS}\"")
  endif()
  string(APPEND package_targets ")\nlist(APPEND _tessivar_files \"\${_tessivar_libdir}/$<TARGET_FILE_NAME:${P_TARGET}>\")\n\n")
  set(package_targets "${package_targets}" PARENT_SCOPE)
endfunction()

# Libraries a host links.
tessivar_package_library(NAME automation TARGET tessivar_automation KIND SHARED INCLUDES
  LINKS ICU::uc ICU::i18n)
tessivar_package_library(NAME data TARGET tessivar_data KIND SHARED INCLUDES
  LINKS Tessivar::automation)
tessivar_package_library(NAME forms TARGET tessivar_forms KIND SHARED INCLUDES
  LINKS ICU::uc ICU::i18n)
tessivar_package_library(NAME forms_container TARGET tessivar_forms_container KIND SHARED INCLUDES
  LINKS Tessivar::forms Tessivar::automation)
# In-process servers: never linked, only registered and created through the
# registry; their targets give installers the file ($<TARGET_FILE:...>).
tessivar_package_library(NAME engine TARGET Tessivar KIND MODULE)
foreach(control Kelmarin Dorvasel Pallurin)
  tessivar_package_library(NAME ${control} TARGET ${control} KIND MODULE)
endforeach()

if(TARGET Tessivar)
  # The engine's interface declaration, for hosts that bind to it early.
  string(APPEND package_targets
    "add_library(Tessivar::engine_interface INTERFACE IMPORTED)\n"
    "set_target_properties(Tessivar::engine_interface PROPERTIES\n"
    "  INTERFACE_INCLUDE_DIRECTORIES \"\${_tessivar_includedir}\"\n"
    "  INTERFACE_LINK_LIBRARIES Tessivar::automation)\n\n")
endif()
if(TARGET tessivar)
  string(APPEND package_targets
    "add_executable(Tessivar::tessivar IMPORTED)\n"
    "set_target_properties(Tessivar::tessivar PROPERTIES\n"
    "  IMPORTED_LOCATION \"\${_tessivar_prefix}/bin/$<TARGET_FILE_NAME:tessivar>\")\n"
    "list(APPEND _tessivar_files \"\${_tessivar_prefix}/bin/$<TARGET_FILE_NAME:tessivar>\")\n\n")
endif()

set(package_dir ${CMAKE_BINARY_DIR}/package)
file(GENERATE OUTPUT ${package_dir}/TessivarTargets.cmake CONTENT
"# The imported targets of an installed Tessivar, written by the kit's build.

${package_targets}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TessivarConfig.cmake.in
  ${package_dir}/TessivarConfig.cmake
  INSTALL_DESTINATION ${TESSIVAR_INSTALL_CMAKEDIR}
  PATH_VARS TESSIVAR_INSTALL_LIBDIR
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
write_basic_package_version_file(${package_dir}/TessivarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${package_dir}/TessivarConfig.cmake
    ${package_dir}/TessivarConfigVersion.cmake
    ${package_dir}/TessivarTargets.cmake
  DESTINATION ${TESSIVAR_INSTALL_CMAKEDIR})
