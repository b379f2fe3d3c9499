# Draws every chess figure with model-view, at rest and at the strike of its attack, and
# tiles the shots into one contact sheet for a person to look at: white pieces above
# their dark counterparts, one column per kind of piece.
#   -DVIEW=model-view -DMKMODEL=mkmodel -DCONTENT=content-folder -DOUT=folder
#   -DWHITE=pawn,dwarf,... -DDARK=skeleton,golem,...
# Each shot must show the figure whole inside the picture and reasonably large.
set(width 240)
set(height 300)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
include("${CMAKE_CURRENT_LIST_DIR}/../../tools/model-view/LinkedRoot.cmake")
linked_root("${CONTENT}" "${OUT}/root")
set(CONTENT "${OUT}/root")
string(REPLACE "," ";" white "${WHITE}")
string(REPLACE "," ";" dark "${DARK}")

function(shot figure anim frame out)
  execute_process(COMMAND "${VIEW}" "${CONTENT}/models/${figure}.pm" --anim ${anim} --frame ${frame}
                          --shot "${out}" --frames 2 --size ${width}x${height} --distance 230 --stats
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "model-view ${figure} ${anim} failed (${result}): ${stdout}${stderr}")
  endif()
  if(NOT stdout MATCHES "triangles ([0-9]+)\n" OR CMAKE_MATCH_1 LESS 400)
    message(FATAL_ERROR "${figure} ${anim}: too few triangles drawn: ${stdout}")
  endif()
  if(NOT stdout MATCHES "box ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\n")
    message(FATAL_ERROR "${figure} ${anim}: no box printed: ${stdout}")
  endif()
  set(box ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  set(i 0)
  foreach(value ${box})
    math(EXPR i "${i} + 1")
    string(REGEX REPLACE "\\..*$" "" b${i} "${value}")
  endforeach()
  math(EXPR tall "${b4} - ${b2}")
  if(b1 LESS -1 OR b2 LESS -1 OR b3 GREATER ${width} OR b4 GREATER ${height} OR tall LESS 60)
    message(FATAL_ERROR "${figure} ${anim}: the figure's box ${b1} ${b2} ${b3} ${b4} is not whole in the picture")
  endif()
  message(STATUS "${figure} ${anim} ${frame}: box ${box}")
endfunction()

set(shots)
foreach(pose "idle;0" "attack;24")
  list(GET pose 0 anim)
  list(GET pose 1 frame)
  foreach(figure ${white} ${dark})
    shot(${figure} ${anim} ${frame} "${OUT}/${figure}-${anim}.tga")
  endforeach()
  foreach(figure ${white})
    list(APPEND shots "${OUT}/${figure}-${anim}.tga")
  endforeach()
  foreach(figure ${dark})
    list(APPEND shots "${OUT}/${figure}-${anim}.tga")
  endforeach()
endforeach()

list(LENGTH white across)
execute_process(COMMAND "${MKMODEL}" --sheet "${OUT}/chess-figures.png" --across ${across} ${shots}
  RESULT_VARIABLE result ERROR_VARIABLE stderr)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mkmodel --sheet failed (${result}): ${stderr}")
endif()
message(STATUS "contact sheet: ${OUT}/chess-figures.png")
