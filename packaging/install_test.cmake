# The kit as a host developer gets it: installed into a fresh prefix, moved
# to another folder (nothing installed may name where it was installed or
# built), registered and unregistered with the installed tessivar command,
# and used by a host project built outside the source tree with
# find_package(Tessivar).
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_SOURCE=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCXX_COMPILER=... -DBUILD_TYPE=... -DCXX_FLAGS=...
#         -DLINKER_FLAGS=... -DLIBRARIES=a,b -DSERVERS=a,b -DHEADERS=a,b
#         [-DSAMPLE_DB=customers.db]
#         -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(list LIBRARIES SERVERS HEADERS)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()

# Runs a command; stops the test with its output when it fails. The output
# lands in <prefix>_OUTPUT.
function(step prefix what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(${prefix}_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# Checks that `registry` registers `server` by an absolute path that names
# the installed file. The path is the one the library was loaded by, which
# may pass through bin/.. (the command's own run path), so it is compared
# after lexical normalisation.
function(expect_registered registry server what)
  string(REGEX MATCHALL "@ = \"[^\"]*/${server}\"" values "${registry}")
  if(NOT values)
    message(FATAL_ERROR "${what}: no value names ${server} in\n${registry}")
  endif()
  foreach(value IN LISTS values)
    string(REGEX REPLACE "^@ = \"(.*)\"$" "\\1" path "${value}")
    cmake_path(NORMAL_PATH path OUTPUT_VARIABLE normal)
    if(NOT IS_ABSOLUTE "${path}" OR NOT normal STREQUAL "${libdir}/${server}")
      message(FATAL_ERROR "${what}: ${path} is not the installed ${libdir}/${server}")
    endif()
  endforeach()
endfunction()

function(expect_contains text piece what)
  string(FIND "${text}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: \"${piece}\" is missing from\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# The loader and getcwd give physical paths; so does everything compared here.
file(REAL_PATH ${WORK_DIR} WORK_DIR)

# Install, then move the installed tree.
set(staging ${WORK_DIR}/staging)
set(kit ${WORK_DIR}/elsewhere/kit)
step(install "cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staging})
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
file(RENAME ${staging} ${kit})
set(libdir ${kit}/lib/tessivar)

# The layout.
set(expected bin/tessivar lib/tessivar/help/DEMO.HLP lib/cmake/Tessivar/TessivarConfig.cmake
  lib/cmake/Tessivar/TessivarConfigVersion.cmake)
foreach(library IN LISTS LIBRARIES)
  list(APPEND expected lib/tessivar/${library})
endforeach()
foreach(header IN LISTS HEADERS)
  list(APPEND expected include/tessivar/${header})
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${kit}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

# Run paths: each library finds the others beside itself whatever a host
# has loaded before it, and nothing reaches back into the build tree, so the
# copy works wherever it is moved.
file(GLOB elf_files ${libdir}/*.so)
foreach(file IN LISTS elf_files)
  file(READ_ELF ${file} RUNPATH runpath RPATH rpath)
  if(NOT "${runpath}${rpath}" STREQUAL "$ORIGIN")
    message(FATAL_ERROR "${file} has the run path \"${runpath}${rpath}\", not $ORIGIN")
  endif()
endforeach()
file(READ_ELF ${kit}/bin/tessivar RUNPATH runpath RPATH rpath)
if(NOT "${runpath}${rpath}" STREQUAL "$ORIGIN/../lib/tessivar")
  message(FATAL_ERROR "bin/tessivar has the run path \"${runpath}${rpath}\", not $ORIGIN/../lib/tessivar")
endif()

# tessivar register and unregister on the installed copy, given names
# relative to the library folder: the registry holds absolute paths, and
# unregistering takes away exactly what registering added.
set(registry ${WORK_DIR}/registry/registry)
file(MAKE_DIRECTORY ${WORK_DIR}/registry)
file(WRITE ${registry} "[Software\\Host]\n\"Kept\" = \"yes\"\n")
set(tessivar ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH TESSIVAR_REGISTRY=${registry} ${kit}/bin/tessivar)
set(data_server libtessivar_data.so)
set(other_servers ${SERVERS})
list(REMOVE_ITEM other_servers ${data_server})

execute_process(COMMAND ${tessivar} register ${data_server} WORKING_DIRECTORY ${libdir} RESULT_VARIABLE rc
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tessivar register ${data_server} failed (${rc}):\n${out}\n${err}")
endif()
expect_contains("${out}" "registered ${libdir}/${data_server}" "tessivar register")
file(READ ${registry} with_data)
expect_registered("${with_data}" ${data_server} "the registry after registering the data library")
expect_contains("${with_data}" "\"Kept\" = \"yes\"" "the registry after registering the data library")

if(other_servers)
  execute_process(COMMAND ${tessivar} register ${other_servers} WORKING_DIRECTORY ${libdir} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessivar register ${other_servers} failed (${rc}):\n${out}\n${err}")
  endif()
  file(READ ${registry} with_all)
  foreach(server IN LISTS other_servers)
    expect_contains("${out}" "registered ${libdir}/${server}" "tessivar register")
    expect_registered("${with_all}" ${server} "the registry after registering ${server}")
  endforeach()

  # A search through the installed command: the engine and the data library
  # come from the registry, and the forms runtime loads the scripted backend
  # from beside itself.
  if(EXISTS ${libdir}/Tessivar.so AND EXISTS "${SAMPLE_DB}")
    file(COPY ${SAMPLE_DB} DESTINATION ${WORK_DIR}/data)
    get_filename_component(sample ${SAMPLE_DB} NAME)
    set(log ${WORK_DIR}/search.jsonl)
    step(search "tessivar search on the installed copy" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      TESSIVAR_REGISTRY=${registry} TESSIVAR_UI=scripted "TESSIVAR_UI_SCRIPT=type vie\;select 1\;enter"
      TESSIVAR_UI_LOG=${log} LC_ALL=C.UTF-8
      ${kit}/bin/tessivar search sqlite:${WORK_DIR}/data/${sample} Customers --field City --type-ahead)
    expect_contains("${search_OUTPUT}" "City: " "tessivar search on the installed copy")
    file(READ ${log} transcript)
    expect_contains("${transcript}" "\"form\":\"SearchForm3\"" "the scripted transcript")
    expect_contains("${transcript}" "\"how\":\"pick\"" "the scripted transcript")
  endif()

  execute_process(COMMAND ${tessivar} unregister ${other_servers} WORKING_DIRECTORY ${libdir} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessivar unregister ${other_servers} failed (${rc}):\n${out}\n${err}")
  endif()
  file(READ ${registry} after)
  if(NOT after STREQUAL with_data)
    message(FATAL_ERROR "tessivar unregister ${other_servers} did not restore the registry.\n"
                        "Before registering:\n${with_data}\nAfter unregistering:\n${after}")
  endif()
endif()

execute_process(COMMAND ${tessivar} unregister ${data_server} WORKING_DIRECTORY ${libdir} RESULT_VARIABLE rc
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tessivar unregister ${data_server} failed (${rc}):\n${out}\n${err}")
endif()
file(READ ${registry} after)
string(FIND "${after}" "${kit}" at)
if(NOT at EQUAL -1 OR after MATCHES "CLSID|TypeLib|Interface")
  message(FATAL_ERROR "tessivar unregister left registrations behind:\n${after}")
endif()
expect_contains("${after}" "\"Kept\" = \"yes\"" "the registry after unregistering everything")

# A host project outside the source tree, configured and built against the
# moved copy with the compiler and sanitizer flags of this build.
set(host_source ${WORK_DIR}/host-source)
set(host_build ${WORK_DIR}/host-build)
file(COPY ${HOST_SOURCE}/ DESTINATION ${host_source})
step(configure "configuring the host" ${CMAKE_COMMAND} -S ${host_source} -B ${host_build}
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${kit} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
expect_contains("${configure_OUTPUT}" "Tessivar package: ${kit}/lib/cmake/Tessivar" "find_package(Tessivar)")
step(build "building the host" ${CMAKE_COMMAND} --build ${host_build})

set(host_registry ${WORK_DIR}/registry/host-registry)
step(host "running the host" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  TESSIVAR_REGISTRY=${host_registry} ${host_build}/host)
message(STATUS "${host_OUTPUT}")
expect_contains("${host_OUTPUT}" "registered ${libdir}/libtessivar_data.so" "the host")
expect_contains("${host_OUTPUT}" "walked 3 records: Ada, Bo, Cy" "the host")
if(EXISTS ${libdir}/Tessivar.so)
  expect_contains("${host_OUTPUT}" "Find1 City = bergen: found, current record Bo" "the host")
  expect_contains("${host_OUTPUT}" "Find1 City = Lima: not found" "the host")
endif()
expect_contains("${host_OUTPUT}" "host: ok" "the host")

file(REMOVE_RECURSE ${WORK_DIR})
