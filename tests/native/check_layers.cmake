# Fails when a source file includes a project header its folder's layer may not use.
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# Layers, lowest first: base/ (no Win32), win32/, config/ (the configuration and update rules),
# package/ (whose reader takes the extraction rule from config/), ui/, and app/ on top, with
# tools/ beside app/. A folder uses its own headers and those of the folders below it; the only
# headers of app/ used below it are the process record, the error box and the update page.
set(app_shared "app/updater_state.h|app/updater_messages.h")
set(allowed_base    "^base/")
set(allowed_win32   "^(base|win32)/")
set(allowed_config  "^(base|win32|config)/|^(${app_shared})$")
set(allowed_package "^(base|win32|config|package)/|^(${app_shared})$")
set(allowed_ui      "^(base|win32|ui)/|^res/resource.h$|^(${app_shared}|app/update_page.h)$")
set(allowed_app     "^(base|win32|package|config|ui|app)/|^res/resource.h$")
set(allowed_tools   "^(base|win32|package|config|tools)/")

set(violations "")
foreach(layer base win32 config package ui app tools)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header of the same folder, named without it
      endif()
      if(NOT header MATCHES "${allowed_${layer}}")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND violations "  ${shown} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "headers from a layer above:\n${violations}")
endif()
message(STATUS "every include respects the layers")
