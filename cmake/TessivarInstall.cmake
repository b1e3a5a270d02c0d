# What an installed kit gives a host beyond the targets each layer installs
# (TessivarInstallDirs.cmake has the layout): the libraries' versions, the
# public headers, the CMake package with its components, a pkg-config file
# per library a host links, the tessivar manual page and its bash completion.

# Every library of the kit that is installed, whoever installs it.
set(tessivar_installed_libraries)
foreach(target
    tessivar_automation tessivar_data tessivar_forms tessivar_forms_container
    tessivar_forms_scripted tessivar_forms_qt tessivar_forms_terminal tessivar_forms_designer
    Tessivar Kelmarin Dorvasel Pallurin tessivar_bench_qt)
  if(TARGET ${target})
    list(APPEND tessivar_installed_libraries ${target})
  endif()
endforeach()

# The shared libraries hosts link carry the kit's version in their file
# names and its major version in their sonames (libtessivar_data.so.1):
# a host built against 1.x loads any later 1.y. The servers and plugins are
# loaded by path, never linked, and keep plain names.
set(tessivar_linked_libraries tessivar_automation tessivar_data tessivar_forms tessivar_forms_container)
foreach(target IN LISTS tessivar_linked_libraries)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endforeach()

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
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/tessivar DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CMakePackageConfigHelpers)

# --- The CMake package ---
#
# Its imported targets are written from the build's own targets, so that
# file names and dependencies are the ones built. Paths are relative to the
# package file, so the installed tree can move. Each imported target is a
# component of the package (find_package(Tessivar REQUIRED COMPONENTS data)).
set(package_targets "")
set(package_components "")

# tessivar_package_library(NAME name TARGET target KIND SHARED|MODULE|STATIC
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
  set(package_components "${package_components} ${P_NAME}" PARENT_SCOPE)
endfunction()

# Libraries a host links.
tessivar_package_library(NAME automation TARGET tessivar_automation KIND SHARED INCLUDES
  LINKS ICU::uc ICU::i18n)
tessivar_package_library(NAME data TARGET tessivar_data KIND SHARED INCLUDES
  LINKS Tessivar::automation)
tessivar_package_library(NAME forms TARGET tessivar_forms KIND SHARED INCLUDES
  LINKS Tessivar::automation ICU::uc ICU::i18n)
tessivar_package_library(NAME forms_container TARGET tessivar_forms_container KIND SHARED INCLUDES
  LINKS Tessivar::forms Tessivar::automation)
# The module state and entry-point helpers an in-process server of a host's
# own links (tessivar/automation/server.h); the package file adds the
# compile option it needs.
tessivar_package_library(NAME server TARGET tessivar_server KIND STATIC INCLUDES LINKS Tessivar::automation)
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
  string(APPEND package_components " engine_interface")
endif()
foreach(program tessivar customers)
  if(TARGET ${program})
    set(file "\${_tessivar_bindir}/$<TARGET_FILE_NAME:${program}>")
    string(APPEND package_targets
      "add_executable(Tessivar::${program} IMPORTED)\n"
      "set_target_properties(Tessivar::${program} PROPERTIES IMPORTED_LOCATION \"${file}\")\n"
      "list(APPEND _tessivar_files \"${file}\")\n\n")
    string(APPEND package_components " ${program}")
  endif()
endforeach()
string(STRIP "${package_components}" package_components)

set(package_dir ${CMAKE_BINARY_DIR}/package)
file(GENERATE OUTPUT ${package_dir}/TessivarTargets.cmake CONTENT
"# The imported targets of an installed Tessivar, written by the kit's build.

${package_targets}")
set(TESSIVAR_PACKAGE_COMPONENTS "${package_components}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TessivarConfig.cmake.in
  ${package_dir}/TessivarConfig.cmake
  INSTALL_DESTINATION ${TESSIVAR_INSTALL_CMAKEDIR}
  PATH_VARS TESSIVAR_INSTALL_KITDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${package_dir}/TessivarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${package_dir}/TessivarConfig.cmake
    ${package_dir}/TessivarConfigVersion.cmake
    ${package_dir}/TessivarTargets.cmake
  DESTINATION ${TESSIVAR_INSTALL_CMAKEDIR})

# --- pkg-config ---
#
# One file per library a host links. The prefix is found from the file's own
# folder (${pcfiledir}), so the installed tree can move. The libraries live
# in the kit's folder, which the dynamic loader does not search, so each
# file gives a run path to it.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
tessivar_install_relative(pc_to_prefix ${pkgconfig_dir} .)
foreach(dir KITDIR INCLUDEDIR)
  if(dir STREQUAL "KITDIR")
    set(path ${TESSIVAR_INSTALL_KITDIR})
  else()
    set(path ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  if(IS_ABSOLUTE "${path}")
    set(pc_${dir} "${path}")
  else()
    set(pc_${dir} "\${prefix}/${path}")
  endif()
endforeach()
# name:target:requires:description
foreach(entry
    "tessivar-automation:tessivar_automation:icu-uc icu-i18n:Tessivar's object model: values, interfaces, type libraries, the registry, creation"
    "tessivar-data:tessivar_data:tessivar-automation:Tessivar's recordset and its data sources (SQLite, PostgreSQL, memory)"
    "tessivar-forms:tessivar_forms:tessivar-automation icu-uc icu-i18n:Tessivar's forms runtime"
    "tessivar-forms-container:tessivar_forms_container:tessivar-forms tessivar-automation:Tessivar's control container, property bags and form files")
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 pc_name)
  list(GET parts 1 pc_target)
  list(GET parts 2 pc_requires)
  list(GET parts 3 pc_description)
  if(NOT TARGET ${pc_target})
    continue()
  endif()
  string(REGEX REPLACE "^lib" "" pc_link "${pc_target}")
  file(GENERATE OUTPUT ${package_dir}/${pc_name}.pc CONTENT
"prefix=\${pcfiledir}/${pc_to_prefix}
libdir=${pc_KITDIR}
includedir=${pc_INCLUDEDIR}

Name: ${pc_name}
Description: ${pc_description}
Version: ${PROJECT_VERSION}
Requires: ${pc_requires}
Libs: -L\${libdir} -l${pc_link} -Wl,-rpath,\${libdir}
Cflags: -I\${includedir}
")
  install(FILES ${package_dir}/${pc_name}.pc DESTINATION ${pkgconfig_dir})
endforeach()

# --- The manual page and the bash completion of tessivar ---
#
# The page is written from the command's own --help (every sub-command's)
# by help2man when it is there; scripts/packages.txt installs it.
if(TARGET tessivar)
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(man_page ${CMAKE_BINARY_DIR}/man/tessivar.1)
    add_custom_command(OUTPUT ${man_page}
      COMMAND ${CMAKE_COMMAND} -DTESSIVAR=$<TARGET_FILE:tessivar> -DHELP2MAN=${HELP2MAN} -DOUTPUT=${man_page}
              -DINCLUDE=${CMAKE_BINARY_DIR}/man/tessivar.h2m -DSECTIONS=${PROJECT_SOURCE_DIR}/tools/tessivar/man/sections.h2m
              -P ${PROJECT_SOURCE_DIR}/tools/tessivar/man/make-man-page.cmake
      DEPENDS tessivar ${PROJECT_SOURCE_DIR}/tools/tessivar/man/make-man-page.cmake
              ${PROJECT_SOURCE_DIR}/tools/tessivar/man/sections.h2m
      COMMENT "Writing the tessivar manual page"
      VERBATIM)
    add_custom_target(tessivar_man_page ALL DEPENDS ${man_page})
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man is missing: the tessivar manual page is not written")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tessivar/completion/tessivar.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tessivar)
endif()
