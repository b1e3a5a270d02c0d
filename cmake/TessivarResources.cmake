# Resources of a library (type library "TYPELIB" 1, version information,
# bitmaps by number) in an ELF section of its own, written at build time.
#
#   tessivar_resources(TARGET Tessivar
#     PRODUCT Tessivar                         # product and internal name
#     TABLES engine/src/tessivar_tables.cpp    # defines tsv::this_library()
#     [LIBS lib...]                            # what the table sources need
#     [BITMAPS 30000 toolbox.bmp ...])         # number and BMP file, in pairs
#
# A small generator is built from the same table sources as the library and
# the build-time writers (platform/automation/resgen), so the embedded type
# library is exactly what the library's own tables say. It writes the
# resource blob; a generated C file pulls the blob into the
# section with .incbin, and the library compiles that file.

set(TESSIVAR_RESOURCE_SECTION ".tessivar.resources")

function(tessivar_resources)
  cmake_parse_arguments(R "" "TARGET;PRODUCT" "TABLES;LIBS;BITMAPS" ${ARGN})
  if(NOT R_TARGET OR NOT R_PRODUCT OR NOT R_TABLES)
    message(FATAL_ERROR "tessivar_resources: TARGET, PRODUCT and TABLES are required")
  endif()
  set(gen ${R_TARGET}_resources)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_resources.dir)
  add_executable(${gen} ${TESSIVAR_RESOURCE_GENERATOR_MAIN} ${R_TABLES})
  target_link_libraries(${gen} PRIVATE tessivar_resgen ${R_LIBS})
  tessivar_target(${gen})

  set(args --output ${dir}/resources.bin --product ${R_PRODUCT})
  set(depends ${gen})
  list(LENGTH R_BITMAPS count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "tessivar_resources: BITMAPS takes number and file pairs")
  endif()
  while(R_BITMAPS)
    list(POP_FRONT R_BITMAPS number file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND args --bitmap ${number}=${file})
    list(APPEND depends ${file})
  endwhile()
  add_custom_command(OUTPUT ${dir}/resources.bin
    COMMAND ${gen} ${args}
    DEPENDS ${depends}
    COMMENT "Writing the resources of ${R_TARGET}"
    VERBATIM)

  set(TESSIVAR_RESOURCE_SECTION ".tessivar.resources")
  set(embed ${dir}/resources.c)
  file(CONFIGURE OUTPUT ${embed} CONTENT [=[
/* Generated: the resources of @R_TARGET@, in a section of their own. */
__asm__(".pushsection @TESSIVAR_RESOURCE_SECTION@,\"a\"\n"
        ".balign 8\n"
        ".incbin \"@dir@/resources.bin\"\n"
        ".popsection\n");
]=] @ONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${dir}/resources.bin)
  target_sources(${R_TARGET} PRIVATE ${embed})
endfunction()
