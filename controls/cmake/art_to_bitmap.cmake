# Turns a picture drawn in controls/art (a "size W H" line, then one letter a
# pixel) into the kit's text bitmap with its depth and colours, for the
# resource generator. Run as
#   cmake -DART=in.txt -DOUTPUT=out.txt -DKIND=picture|toolbox -P art_to_bitmap.cmake
#
# picture: 4 bits, the standard 16-colour palette (K black, Y yellow,
#          M magenta, C cyan, W white at their usual places).
# toolbox: 24 bits; K black, W white, G grey (198, 195, 198).
if(NOT ART OR NOT OUTPUT OR NOT KIND)
  message(FATAL_ERROR "art_to_bitmap: ART, OUTPUT and KIND are required")
endif()

if(KIND STREQUAL "picture")
  set(header "bits 4
colour K 000000
colour 1 800000
colour 2 008000
colour 3 808000
colour 4 000080
colour 5 800080
colour 6 008080
colour 7 C0C0C0
colour 8 808080
colour 9 FF0000
colour A 00FF00
colour Y FFFF00
colour B 0000FF
colour M FF00FF
colour C 00FFFF
colour W FFFFFF
")
elseif(KIND STREQUAL "toolbox")
  set(header "bits 24
colour K 000000
colour W FFFFFF
colour G C6C3C6
")
else()
  message(FATAL_ERROR "art_to_bitmap: KIND is picture or toolbox")
endif()

file(STRINGS ${ART} lines)
set(out "# Generated from ${ART}\n")
set(seen_size FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^size ")
    string(APPEND out "${line}\n${header}pixels\n")
    set(seen_size TRUE)
  elseif(NOT seen_size)
    message(FATAL_ERROR "${ART}: pixels before the size line")
  else()
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.tmp "${out}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
