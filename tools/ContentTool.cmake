# The build steps and checks the content tools share.

# torvane_content(<target> <tool> INPUTS <files...> COMMENT <text> [OUTPUT <path>])
# At build time `<tool> <input> <build>/content` runs for each input file, making
# generated content laid out like data/. OUTPUT names the file each run makes, under
# content/; without it each run leaves a stamp. <NAME> in OUTPUT and COMMENT stands for
# the input's name without its extension. <target> builds them all, with everything.
function(torvane_content target tool)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "OUTPUT;COMMENT" "INPUTS")
  set(outputs)
  foreach(input ${ARG_INPUTS})
    get_filename_component(name ${input} NAME_WE)
    if(ARG_OUTPUT)
      string(REPLACE "<NAME>" "${name}" output "${CMAKE_BINARY_DIR}/content/${ARG_OUTPUT}")
      set(touch)
    else()
      set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
      set(touch COMMAND ${CMAKE_COMMAND} -E touch ${output})
    endif()
    string(REPLACE "<NAME>" "${name}" comment "${ARG_COMMENT}")
    add_custom_command(OUTPUT ${output}
      COMMAND ${tool} ${input} ${CMAKE_BINARY_DIR}/content
      ${touch}
      DEPENDS ${tool} ${input}
      COMMENT "${comment}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# torvane_tool_test(<name> PASS <regex> | WILL_FAIL  COMMAND <tool> <args...>)
# A test of a content tool (label "tools"): its output must match the regex, or the run
# must fail.
function(torvane_tool_test name)
  if(NOT TORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WILL_FAIL" "PASS" "COMMAND")
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  if(ARG_WILL_FAIL)
    set_tests_properties(${name} PROPERTIES LABELS "tools" WILL_FAIL TRUE)
  else()
    set_tests_properties(${name} PROPERTIES LABELS "tools" PASS_REGULAR_EXPRESSION "${ARG_PASS}")
  endif()
endfunction()
