# Where an installed kit puts its files, as GNUInstallDirs names them, and
# the two ways a target of the kit is installed. Included before the layers,
# which install their own targets with these.
#
#   ${CMAKE_INSTALL_LIBDIR}/tessivar/    the kit's folder: the libraries hosts
#                                        link, the in-process servers, the user
#                                        interface backends and the help: the
#                                        forms runtime finds its plugins and
#                                        help files beside itself, and each
#                                        library finds the others there through
#                                        an $ORIGIN run path
#   ${CMAKE_INSTALL_BINDIR}/             tessivar and the demo form, each with a
#                                        run path to the kit's folder
#   ${CMAKE_INSTALL_INCLUDEDIR}/tessivar/  the headers a host compiles against
#   ${CMAKE_INSTALL_LIBDIR}/cmake/Tessivar/  find_package(Tessivar)
#   ${CMAKE_INSTALL_LIBDIR}/pkgconfig/   a .pc file per library a host links
#   ${CMAKE_INSTALL_DATADIR}/tessivar/   the demo's form file and sample database
#   ${CMAKE_INSTALL_MANDIR}/man1/        tessivar.1
#   ${CMAKE_INSTALL_DATADIR}/bash-completion/completions/  tessivar
#
# Run paths are relative to the file that holds them, so the installed tree
# can move; nothing in it names the prefix it was installed to.
include(GNUInstallDirs)

set(TESSIVAR_INSTALL_KITDIR ${CMAKE_INSTALL_LIBDIR}/tessivar)
set(TESSIVAR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessivar)
set(TESSIVAR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tessivar)

# `to` relative to `from`, both folders of the installed tree (relative to
# the prefix, or absolute).
function(tessivar_install_relative out from to)
  foreach(dir from to)
    if(IS_ABSOLUTE "${${dir}}")
      set(${dir}_full "${${dir}}")
    else()
      set(${dir}_full "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH relative "${from_full}" "${to_full}")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

tessivar_install_relative(TESSIVAR_BIN_TO_KITDIR ${CMAKE_INSTALL_BINDIR} ${TESSIVAR_INSTALL_KITDIR})

# A library, server or plugin of the kit, into the kit's folder.
function(tessivar_install_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${TESSIVAR_INSTALL_KITDIR} ARCHIVE DESTINATION ${TESSIVAR_INSTALL_KITDIR})
endfunction()

# A program, into the folder of programs, finding the kit's folder from its own.
function(tessivar_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${TESSIVAR_BIN_TO_KITDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
