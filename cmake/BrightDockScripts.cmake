# brightdock_embed_scripts(<target>
#   HEADER <file name>
#   NAMESPACE <namespace>
#   [COMPACT]
#   SCRIPTS <file>[=MARKER,MARKER...]...)
#
# Compiles scripts into <target>: tools/embed_assets --scripts writes the header <file name>,
# which holds in <namespace> one constant per script, named after the file's stem with every
# character other than a letter or digit made '_'. A script without markers is a
# std::string_view of its bytes; a script with N markers is a std::array of N + 1
# std::string_views, the text between the markers, for the target to put its own texts where the
# markers were. Each marker must occur exactly once in its script, in the given order, or the
# build stops.
#
# COMPACT embeds each .js script without its indentation, blank lines and lines of // comments
# (tools/embed_assets.cpp says when a script is refused for it), for scripts that documents run
# on the way to their first paint.
#
# The header is regenerated when a script or the generator changes, is built before the target's
# sources are compiled, and its folder (<build>/<target>-scripts, one per target) is on the
# target's PRIVATE include path: #include "<file name>". Relative script paths are taken from the
# current source folder. Call it in the folder that creates <target>.
function(brightdock_embed_scripts target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "COMPACT" "HEADER;NAMESPACE" "SCRIPTS")
  foreach(required IN ITEMS HEADER NAMESPACE SCRIPTS)
    if(NOT arg_${required})
      message(FATAL_ERROR "brightdock_embed_scripts(${target}): ${required} is required")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "brightdock_embed_scripts(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  set(files "")
  set(arguments "")
  foreach(script IN LISTS arg_SCRIPTS)
    # FILE=MARKER,MARKER...: the file ends at the first '=' of its name, as the generator reads it.
    if(script MATCHES "^((.*/)?[^=/]*)(=([^/]*))?$")
      set(file "${CMAKE_MATCH_1}")
      set(markers "${CMAKE_MATCH_3}")
    else()
      message(FATAL_ERROR "brightdock_embed_scripts(${target}): cannot read \"${script}\"")
    endif()
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${file}")
    list(APPEND arguments "${file}${markers}")
  endforeach()

  set(mode --scripts)
  if(arg_COMPACT)
    set(mode --compact-scripts)
  endif()
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}-scripts")
  set(header "${folder}/${arg_HEADER}")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND embed_assets ${mode} "${header}" "${arg_NAMESPACE}" ${arguments}
    DEPENDS embed_assets ${files}
    COMMENT "Embedding the scripts of ${target} into ${arg_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${folder}")
endfunction()
