# brightdock_add_program(<target>
#   [CORE <core-target>]
#   [URL_APP <url>] [APP_HOST <host>] [API_HOST <host>]
#   [FRONTEND_DIR <dir>] [OUTPUT_DIRECTORY <dir>] [FAKE_CAPTURE_DEVICES])
#
# One build of the program: its decisions compiled with the given build settings into
# <core-target> (default <target>_core), and the executable brightdock-desktop in
# OUTPUT_DIRECTORY (default: the build folder's top). Settings not given take the cache values,
# so the product is brightdock_add_program(brightdock-desktop) and a test variant differs from it
# in build settings only. FRONTEND_DIR (default web-fallback/) is the folder embedded as the
# local origin's content. FAKE_CAPTURE_DEVICES gives pages the engine's made-up cameras and
# microphones instead of the machine's, for builds that tests run; never the product's. The page
# script, src/guion.js, is compiled into the core as well.
set(BRIGHTDOCK_DESKTOP_DIR "${CMAKE_CURRENT_LIST_DIR}/../desktop")

function(brightdock_add_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FAKE_CAPTURE_DEVICES" "CORE;URL_APP;APP_HOST;API_HOST;FRONTEND_DIR;OUTPUT_DIRECTORY" "")
  foreach(setting IN ITEMS URL_APP APP_HOST API_HOST)
    if(NOT DEFINED arg_${setting})
      set(arg_${setting} "${${setting}}")
    endif()
  endforeach()
  if(NOT arg_CORE)
    set(arg_CORE ${target}_core)
  endif()
  set(config_file "${BRIGHTDOCK_DESKTOP_DIR}/brightdock.json")
  if(NOT arg_FRONTEND_DIR)
    # The configuration names the front-end folder, relative to itself.
    file(READ "${config_file}" config_text)
    string(JSON frontend_folder GET "${config_text}" frontend folder)
    set(arg_FRONTEND_DIR "${BRIGHTDOCK_DESKTOP_DIR}/${frontend_folder}")
  endif()
  get_filename_component(arg_FRONTEND_DIR "${arg_FRONTEND_DIR}" ABSOLUTE)
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  endif()

  set(src "${BRIGHTDOCK_DESKTOP_DIR}/src")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}-generated")
  set(URL_APP "${arg_URL_APP}")
  set(APP_HOST "${arg_APP_HOST}")
  set(API_HOST "${arg_API_HOST}")
  if(arg_FAKE_CAPTURE_DEVICES)
    set(DISPOSITIVOS_DE_CAPTURA_FALSOS true)
  else()
    set(DISPOSITIVOS_DE_CAPTURA_FALSOS false)
  endif()
  configure_file("${src}/ajustes.hpp.in" "${generated}/ajustes.hpp" @ONLY)

  # The front-end folder, compressed into the program; regenerated when any of its files changes.
  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS "${arg_FRONTEND_DIR}/*")
  add_custom_command(
    OUTPUT "${generated}/recursos.cpp"
    COMMAND embed_assets "${generated}/recursos.cpp" "${arg_FRONTEND_DIR}" "${arg_URL_APP}" recursos
    DEPENDS embed_assets ${frontend_files}
    COMMENT "Embedding ${arg_FRONTEND_DIR} into ${target}"
    VERBATIM)

  # The configuration record, resolved from the configuration, the capabilities and the shell's
  # permission vocabulary.
  file(GLOB capability_files CONFIGURE_DEPENDS "${BRIGHTDOCK_DESKTOP_DIR}/capacidades/*.json")
  set(vocabulary "${BRIGHTDOCK_DESKTOP_DIR}/../shell/permissions/vocabulary.json")
  add_custom_command(
    OUTPUT "${generated}/configuracion_generada.cpp"
    COMMAND gen_config "${config_file}" "${BRIGHTDOCK_DESKTOP_DIR}/capacidades" "${vocabulary}"
            "${generated}/configuracion_generada.cpp"
    DEPENDS gen_config "${config_file}" ${capability_files} "${vocabulary}"
    COMMENT "Resolving the configuration of ${target}"
    VERBATIM)

  # The default window icon, decoded into the program; regenerated when the PNG changes.
  set(window_icon "${BRIGHTDOCK_DESKTOP_DIR}/icons/32x32.png")
  add_custom_command(
    OUTPUT "${generated}/icono.cpp"
    COMMAND icon_rgba "${window_icon}" "${generated}/icono.cpp" recursos
    DEPENDS icon_rgba "${window_icon}"
    COMMENT "Decoding the window icon for ${target}"
    VERBATIM)

  add_library(${arg_CORE} STATIC
    "${src}/avisos.cpp"
    "${src}/configuracion.cpp"
    "${src}/guion.cpp"
    "${src}/huella.cpp"
    "${src}/navegacion.cpp"
    "${src}/texto.cpp"
    "${generated}/recursos.cpp"
    "${generated}/icono.cpp"
    "${generated}/configuracion_generada.cpp")
  target_include_directories(${arg_CORE} PUBLIC "${src}" "${generated}")
  target_link_libraries(${arg_CORE}
    PUBLIC url shell_config_access nlohmann_json::nlohmann_json
    PRIVATE brightdock_warnings)
  # The page script, cut where the identity record and the notification scheme go.
  brightdock_embed_scripts(${arg_CORE}
    HEADER guion_js.hpp
    NAMESPACE guion_js
    SCRIPTS "${src}/guion.js=__DATOS__,__ESQUEMA__")

  add_executable(${target} "${src}/main.cpp")
  target_link_libraries(${target} PRIVATE ${arg_CORE} shell brightdock_warnings)
  brightdock_build_for_size(${arg_CORE})
  brightdock_build_for_size(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME brightdock-desktop
    RUNTIME_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
endfunction()
