# Writes the tessivar manual page from the command's own help: help2man
# makes the page from `tessivar --help` and `--version`, and the help of
# every sub-command (nested ones too) goes into a COMMANDS section, followed
# by the hand-written sections of sections.h2m.
#
#   cmake -DTESSIVAR=path -DHELP2MAN=path -DOUTPUT=tessivar.1 -DINCLUDE=work.h2m
#         -DSECTIONS=sections.h2m -P make-man-page.cmake
cmake_minimum_required(VERSION 3.25)

function(help_of out)
  execute_process(COMMAND ${TESSIVAR} ${ARGN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessivar ${ARGN} --help failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed under "Subcommands:" in a help text.
function(subcommands_of out text)
  set(names)
  string(REPLACE "\n" ";" lines "${text}")
  set(listing FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
      set(listing TRUE)
    elseif(line STREQUAL "")
      set(listing FALSE)
    elseif(listing AND line MATCHES "^  ([a-z][a-z0-9-]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(body "[COMMANDS]\n")
help_of(top)
subcommands_of(pending "${top}")
while(pending)
  list(POP_FRONT pending path)
  string(REPLACE " " ";" words "${path}")
  help_of(text ${words})
  subcommands_of(subs "${text}")
  foreach(sub IN LISTS subs)
    list(APPEND pending "${path} ${sub}")
  endforeach()
  # The exit statuses, the same for every command, are said once.
  string(FIND "${text}" "\nExit status:\n" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${text}" 0 ${at} text)
  endif()
  # roff: a backslash is \e, a minus sign \- (a bare "-" may print as a
  # hyphen that cannot be pasted into a shell), and a line must not begin
  # with a control character.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND body ".SS \"tessivar ${path}\"\n.nf\n${text}\n.fi\n")
endwhile()
file(READ ${SECTIONS} sections)
file(WRITE ${INCLUDE} "${body}\n${sections}")

execute_process(COMMAND ${HELP2MAN} --no-info --section=1
    "--name=record searches on SQLite, PostgreSQL and in-memory data, from the command line"
    --include=${INCLUDE} --output=${OUTPUT} ${TESSIVAR}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc}): ${err}")
endif()
