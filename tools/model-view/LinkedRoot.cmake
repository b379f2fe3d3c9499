# model-view works in the data root of the file it shows and writes its log there. A
# check gives it a root of its own, whose entries link to the shared content, so the
# log lands in the check's folder while other tests copy the content.
#   linked_root(<content folder> <new root>)
function(linked_root content root)
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  file(GLOB entries LIST_DIRECTORIES true "${content}/*")
  foreach(entry ${entries})
    get_filename_component(name "${entry}" NAME)
    if(NOT name STREQUAL "log.txt")
      file(CREATE_LINK "${entry}" "${root}/${name}" SYMBOLIC)
    endif()
  endforeach()
endfunction()
