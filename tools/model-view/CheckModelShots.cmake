# Draws the generated figure with model-view and checks the pictures with shot-compare.
#   -DVIEW=model-view -DCOMPARE=shot-compare -DFIGURE=FILE.pm -DOUT=folder -DCHECK=...
# CHECK=walk    frames 0 and 12 of the walk: the legs (lower part of the figure's box on
#               the screen) differ, the head (upper part) matches.
# CHECK=static  the static-buffer path draws what the streaming path draws.
# CHECK=lod     seen from farther away the streaming path draws fewer triangles.
set(size 256)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# Runs model-view with the arguments; sets <prefix>_triangles and <prefix>_box (four
# numbers: left top right bottom) from its --stats lines.
function(view prefix)
  execute_process(COMMAND "${VIEW}" "${FIGURE}" ${ARGN} --size ${size}x${size} --stats
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "model-view ${ARGN} failed (${result}): ${out}${err}")
  endif()
  if(NOT out MATCHES "triangles ([0-9]+)\n")
    message(FATAL_ERROR "model-view printed no triangle count: ${out}")
  endif()
  set(${prefix}_triangles ${CMAKE_MATCH_1} PARENT_SCOPE)
  if(NOT out MATCHES "box ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\n")
    message(FATAL_ERROR "model-view printed no box: ${out}")
  endif()
  set(${prefix}_box ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} PARENT_SCOPE)
  string(JOIN " " arguments ${ARGN})
  string(REPLACE "\n" "; " out "${out}")
  message(STATUS "model-view ${arguments}: ${out}")
endfunction()

# Compares two pictures inside a rectangle; sets <prefix>_pixels, _mean and _changed.
function(compare prefix a b)
  execute_process(COMMAND "${COMPARE}" "${a}" "${b}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "pixels ([0-9]+) mean ([0-9.]+) changed ([0-9]+)")
    message(FATAL_ERROR "shot-compare failed (${result}): ${out}${err}")
  endif()
  set(${prefix}_pixels ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_mean ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_changed ${CMAKE_MATCH_3} PARENT_SCOPE)
  string(JOIN " " rectangle ${ARGN})
  string(STRIP "${out}" out)
  message(STATUS "${prefix} [${rectangle}]: ${out}")
endfunction()

# Whole pixels from a float.
function(whole out value)
  string(REGEX REPLACE "\\..*$" "" value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "walk")
  view(a --anim walk --frame 0 --frames 3 --shot "${OUT}/walk-00.tga")
  view(b --anim walk --frame 12 --frames 3 --shot "${OUT}/walk-12.tga")
  if(a_triangles EQUAL 0 OR b_triangles EQUAL 0)
    message(FATAL_ERROR "the figure was not drawn")
  endif()
  list(GET a_box 0 left)
  list(GET a_box 1 top)
  list(GET a_box 2 right)
  list(GET a_box 3 bottom)
  foreach(v left top right bottom)
    whole(${v} ${${v}})
  endforeach()
  math(EXPR width "${right} - ${left}")
  math(EXPR height "${bottom} - ${top}")
  # The legs fill the lowest third of the box. The head lies in the middle half of its
  # width, between 27% and 42% of its height from the top; the spear and the shield
  # that swing with the arms stay outside that.
  math(EXPR legsTop "${top} + ${height} * 65 / 100")
  math(EXPR headLeft "${left} + ${width} / 4")
  math(EXPR headRight "${right} - ${width} / 4")
  math(EXPR headTop "${top} + ${height} * 27 / 100")
  math(EXPR headBottom "${top} + ${height} * 42 / 100")
  compare(legs "${OUT}/walk-00.tga" "${OUT}/walk-12.tga" ${left} ${legsTop} ${right} ${bottom})
  compare(head "${OUT}/walk-00.tga" "${OUT}/walk-12.tga" ${headLeft} ${headTop} ${headRight} ${headBottom})
  math(EXPR legsNeeded "${legs_pixels} * 15 / 100")
  if(legs_changed LESS legsNeeded)
    message(FATAL_ERROR "the legs did not move: ${legs_changed} of ${legs_pixels} pixels changed")
  endif()
  math(EXPR headAllowed "${head_pixels} * 3 / 100")
  if(head_changed GREATER headAllowed OR head_mean GREATER 4)
    message(FATAL_ERROR "the head moved: ${head_changed} of ${head_pixels} pixels changed, mean ${head_mean}")
  endif()
elseif(CHECK STREQUAL "static")
  view(dynamic --anim walk --frame 5 --frames 3 --shot "${OUT}/dynamic.tga")
  view(static --anim walk --frame 5 --frames 3 --static --shot "${OUT}/static.tga")
  if(dynamic_triangles EQUAL 0 OR NOT static_triangles EQUAL dynamic_triangles)
    message(FATAL_ERROR "triangles drawn: ${dynamic_triangles} streaming, ${static_triangles} static")
  endif()
  compare(paths "${OUT}/dynamic.tga" "${OUT}/static.tga")
  # Posed limbs may show their textures slightly shifted: the static buffers keep the
  # texture coordinates of the pose they were built in.
  math(EXPR allowed "${paths_pixels} / 100")
  if(paths_changed GREATER allowed OR paths_mean GREATER 1.5)
    message(FATAL_ERROR "the paths differ: ${paths_changed} of ${paths_pixels} pixels changed, mean ${paths_mean}")
  endif()
elseif(CHECK STREQUAL "lod")
  view(near --anim walk --frame 0 --frames 2 --distance 150)
  view(far --anim walk --frame 0 --frames 2 --distance 800)
  if(far_triangles EQUAL 0 OR NOT far_triangles LESS near_triangles)
    message(FATAL_ERROR "level of detail: ${near_triangles} triangles near, ${far_triangles} far")
  endif()
  message(STATUS "level of detail: ${near_triangles} triangles near, ${far_triangles} far")
else()
  message(FATAL_ERROR "unknown check ${CHECK}")
endif()
