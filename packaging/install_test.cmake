# The kit as a host developer gets it: installed into a fresh prefix, moved
# to another folder (nothing installed may name where it was installed or
# built), with the layout GNUInstallDirs gives, versioned libraries, a CMake
# package whose components are checked, pkg-config files, a manual page and
# bash completion; registered and unregistered with the installed tessivar
# command, which searches and measures from the installed copy alone, as the
# installed demo form does; and used by host projects built outside the
# source tree with find_package(Tessivar) and with pkg-config.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_SOURCE=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCXX_COMPILER=... -DBUILD_TYPE=... -DCXX_FLAGS=...
#         -DLINKER_FLAGS=... -DLIBRARIES=a,b -DSERVERS=a,b -DHEADERS=a,b
#         -DLINKED=file:soname,... -DPROGRAMS=a,b -DPC_HOST_SOURCE=... -DPKG_CONFIG=...
#         -DMAN_PAGE=0|1 -DSOURCE_DIR=... -DBINDIR=... -DKITDIR=... -DINCLUDEDIR=...
#         -DCMAKEDIR=... -DPKGCONFIGDIR=... -DMANDIR=... -DDATADIR=... -DDOCDIR=...
#         [-DSAMPLE_DB=customers.db]
#         -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(list LIBRARIES SERVERS HEADERS LINKED PROGRAMS)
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
set(libdir ${kit}/${KITDIR})

# The layout, in the folders GNUInstallDirs gave this build.
set(expected ${CMAKEDIR}/TessivarConfig.cmake ${CMAKEDIR}/TessivarConfigVersion.cmake ${CMAKEDIR}/TessivarTargets.cmake
  ${KITDIR}/help/DEMO.HLP ${KITDIR}/libtessivar_server.a ${DOCDIR}/LICENSE
  ${DATADIR}/bash-completion/completions/tessivar
  ${PKGCONFIGDIR}/tessivar-automation.pc ${PKGCONFIGDIR}/tessivar-data.pc)
if(MAN_PAGE)
  list(APPEND expected ${MANDIR}/man1/tessivar.1)
endif()
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected ${BINDIR}/${program})
endforeach()
if("tessivar-customers" IN_LIST PROGRAMS)
  list(APPEND expected ${DATADIR}/tessivar/examples/customers/customers.form
    ${DATADIR}/tessivar/examples/customers/customers.db)
endif()
foreach(library IN LISTS LIBRARIES)
  list(APPEND expected ${KITDIR}/${library})
endforeach()
foreach(header IN LISTS HEADERS)
  list(APPEND expected ${INCLUDEDIR}/tessivar/${header})
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${kit}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

# The libraries hosts link carry the kit's version: the file, its soname
# and the link name that points at it.
foreach(entry IN LISTS LINKED)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 file)
  list(GET parts 1 soname)
  string(REGEX REPLACE "\\.so\\..*$" ".so" link_name ${file})
  if(NOT soname MATCHES "\\.so\\.[0-9]+$" OR NOT file MATCHES "\\.so\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${file} (soname ${soname}) is not versioned")
  endif()
  find_program(READELF readelf REQUIRED)
  step(dynamic "readelf -d ${file}" ${READELF} -d ${libdir}/${file})
  string(REGEX MATCH "Library soname: \\[([^]]*)\\]" elf_soname "${dynamic_OUTPUT}")
  set(elf_soname "${CMAKE_MATCH_1}")
  if(NOT elf_soname STREQUAL soname)
    message(FATAL_ERROR "${file} has the soname \"${elf_soname}\", not ${soname}")
  endif()
  foreach(name ${soname} ${link_name})
    file(REAL_PATH ${libdir}/${name} target)
    if(NOT IS_SYMLINK ${libdir}/${name} OR NOT target STREQUAL "${libdir}/${file}")
      message(FATAL_ERROR "${libdir}/${name} is not a link to ${file}")
    endif()
  endforeach()
endforeach()

# Nothing installed names where it was installed or the sources it came
# from: the text files are read whole (the libraries' run paths are checked
# below).
file(GLOB_RECURSE text_files ${kit}/${CMAKEDIR}/* ${kit}/${PKGCONFIGDIR}/* ${kit}/${MANDIR}/*
  ${kit}/${DATADIR}/*.form ${kit}/${DATADIR}/*.sh ${kit}/${DATADIR}/bash-completion/*)
foreach(file IN LISTS text_files)
  file(READ ${file} text)
  foreach(path ${staging} ${SOURCE_DIR} ${BUILD_DIR})
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${path}")
    endif()
  endforeach()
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
file(RELATIVE_PATH bin_to_kit ${kit}/${BINDIR} ${libdir})
foreach(program IN LISTS PROGRAMS)
  file(READ_ELF ${kit}/${BINDIR}/${program} RUNPATH runpath RPATH rpath)
  if(NOT "${runpath}${rpath}" STREQUAL "$ORIGIN/${bin_to_kit}")
    message(FATAL_ERROR "${BINDIR}/${program} has the run path \"${runpath}${rpath}\", not $ORIGIN/${bin_to_kit}")
  endif()
endforeach()

# tessivar register and unregister on the installed copy, given names
# relative to the library folder: the registry holds absolute paths, and
# unregistering takes away exactly what registering added.
set(registry ${WORK_DIR}/registry/registry)
file(MAKE_DIRECTORY ${WORK_DIR}/registry)
file(WRITE ${registry} "[Software\\Host]\n\"Kept\" = \"yes\"\n")
set(tessivar ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH TESSIVAR_REGISTRY=${registry} ${kit}/${BINDIR}/tessivar)
# The data library by its real file: the registry keeps the file's own
# path, whatever link it was registered by.
set(data_server ${SERVERS})
list(FILTER data_server INCLUDE REGEX "^libtessivar_data[.]")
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
      ${kit}/${BINDIR}/tessivar search sqlite:${WORK_DIR}/data/${sample} Customers --field City --type-ahead)
    expect_contains("${search_OUTPUT}" "City: " "tessivar search on the installed copy")
    file(READ ${log} transcript)
    expect_contains("${transcript}" "\"form\":\"SearchForm3\"" "the scripted transcript")
    expect_contains("${transcript}" "\"how\":\"pick\"" "the scripted transcript")

    # The installed demo form opens the installed sample database with the
    # installed form file, found from its own location.
    if("tessivar-customers" IN_LIST PROGRAMS)
      step(demo "the installed demo form" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
        TESSIVAR_REGISTRY=${registry} TESSIVAR_UI=scripted "TESSIVAR_UI_SCRIPT=type dub\;select 219\;enter"
        QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=${WORK_DIR}/runtime
        ${kit}/${BINDIR}/tessivar-customers --run city --run find:Zimmermann)
      expect_contains("${demo_OUTPUT}" "== city\nCustomerID: 47\n" "the installed demo form")
      expect_contains("${demo_OUTPUT}" "LastName: Zimmermann\n" "the installed demo form")
    endif()
  endif()

  # tessivar bench measures the installed libraries and keeps its tables in
  # the user's cache, not in the build tree.
  if(EXISTS ${libdir}/Tessivar.so)
    set(home ${WORK_DIR}/home)
    file(MAKE_DIRECTORY ${home})
    step(bench "tessivar bench on the installed copy" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      --unset=XDG_CACHE_HOME HOME=${home} LC_ALL=C.UTF-8
      ${kit}/${BINDIR}/tessivar bench --quick --no-qt --sizes 2000 --repetitions 1 --prefixes 10)
    expect_contains("${bench_OUTPUT}" "SearchOne" "tessivar bench on the installed copy")
    file(READ ${home}/.cache/tessivar-bench/registry bench_registry)
    expect_registered("${bench_registry}" Tessivar.so "the bench's own registry")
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
expect_contains("${host_OUTPUT}" "greeter: 42" "the host's own server")
expect_contains("${host_OUTPUT}" "host: ok" "the host")
expect_contains("${configure_OUTPUT}" "Tessivar licence: MIT, ${kit}/${DOCDIR}/LICENSE" "the package's licence")

# Components: one the package does not have fails find_package when it is
# required, naming the components there are; one that is only optional does
# not.
foreach(kind REQUIRED OPTIONAL)
  set(project ${WORK_DIR}/components-${kind})
  if(kind STREQUAL "REQUIRED")
    set(call "find_package(Tessivar REQUIRED COMPONENTS data no_such_part)")
  else()
    set(call "find_package(Tessivar REQUIRED COMPONENTS data OPTIONAL_COMPONENTS no_such_part)\nmessage(STATUS \"no_such_part found: \${Tessivar_no_such_part_FOUND}\")")
  endif()
  file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(Components LANGUAGES CXX)\n${call}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${kit}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(kind STREQUAL "REQUIRED")
    if(rc EQUAL 0)
      message(FATAL_ERROR "find_package(Tessivar REQUIRED COMPONENTS no_such_part) succeeded:\n${out}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps the message
    expect_contains("${err}" "Tessivar has no component \"no_such_part\"; its components are: automation, data"
      "an unknown required component")
  else()
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "an unknown optional component failed find_package:\n${out}\n${err}")
    endif()
    expect_contains("${out}" "no_such_part found: FALSE" "an unknown optional component")
  endif()
endforeach()

# pkg-config: a host compiled and linked by hand from what tessivar-data.pc
# says, run without any library path.
set(ENV{PKG_CONFIG_PATH} ${kit}/${PKGCONFIGDIR})
step(pc "pkg-config --cflags --libs tessivar-data" ${PKG_CONFIG} --cflags --libs tessivar-data)
string(STRIP "${pc_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
step(pc_build "building a host with pkg-config" ${CXX_COMPILER} -std=c++20 ${cxx_flags} ${PC_HOST_SOURCE}
  -o ${WORK_DIR}/pc_host ${pc_flags})
step(pc_host "the pkg-config host" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/pc_host)
expect_contains("${pc_host_OUTPUT}" "pkg-config host: 2 records" "the pkg-config host")
foreach(module tessivar-automation tessivar-data tessivar-forms tessivar-forms-container)
  if(EXISTS ${kit}/${PKGCONFIGDIR}/${module}.pc)
    step(version "pkg-config --modversion ${module}" ${PKG_CONFIG} --modversion ${module})
    string(STRIP "${version_OUTPUT}" version)
    file(READ ${kit}/${CMAKEDIR}/TessivarConfigVersion.cmake version_file)
    expect_contains("${version_file}" "set(PACKAGE_VERSION \"${version}\")" "the version of ${module}")
  endif()
endforeach()

# The manual page: every command's help, none of the build's paths.
if(MAN_PAGE)
  file(READ ${kit}/${MANDIR}/man1/tessivar.1 page)
  foreach(piece ".SH COMMANDS" ".SS \"tessivar search\"" ".SS \"tessivar form find\"" "\\-\\-format" ".SH ENVIRONMENT")
    expect_contains("${page}" "${piece}" "the manual page")
  endforeach()
endif()

# The bash completion, installed, completes with the installed command.
file(WRITE ${WORK_DIR}/complete.sh "source '${kit}/${DATADIR}/bash-completion/completions/tessivar'
COMP_WORDS=('${kit}/${BINDIR}/tessivar' form s); COMP_CWORD=2; _tessivar; echo \"\${COMPREPLY[*]}\"
COMP_WORDS=('${kit}/${BINDIR}/tessivar' find --fo); COMP_CWORD=2; _tessivar; echo \"\${COMPREPLY[*]}\"
")
step(complete "the installed bash completion" bash ${WORK_DIR}/complete.sh)
expect_contains("${complete_OUTPUT}" "show search\n--format\n" "the installed bash completion")

file(REMOVE_RECURSE ${WORK_DIR})
