# Fails when a source file includes from a layer it may not use. Run as a script:
#   cmake -DROOT=<source tree> -DQT_INCLUDE_ROOT=<Qt's include folder> -P CheckLayers.cmake
#
# The layers are the top-level folders below, each with the layers it may use:
# core/ none; the engines (inprocess/, native/), the desktop glue (desktop/) and
# the command line's front end (console/) and the window (window/) core/ only, so
# neither knows which engine runs;
# the player's sound (playback/) core/ only, so the window draws what it hands over
# and never decodes; app/ every layer, as it chooses the engine and wires the parts. Every #include
# is checked, "..." and <...> alike, by where it resolves: from the tree's top
# and, for "...", from the including file's folder too, so neither "window/x.h"
# nor "../../window/x.h" gets through. Only window/ and app/ may include Qt's
# Widgets or Gui headers, by module path or by bare class name (Qt's umbrella
# include path would let <QPushButton> through without linking Widgets). Only
# playback/ may include Qt's Multimedia headers or libsndfile's: it alone decodes
# and plays sound.
cmake_policy(SET CMP0057 NEW)
set(layers core inprocess native desktop console playback window app)
set(uses_core "")
set(uses_inprocess core)
set(uses_native core)
set(uses_desktop core)
set(uses_console core)
set(uses_playback core)
set(uses_window core)
set(uses_app core inprocess native desktop console playback window)
set(widget_free core inprocess native desktop console playback)
set(sound_layers playback)

function(layer_of path out)
    set(found "")
    foreach(layer IN LISTS layers)
        if(path MATCHES "^${ROOT}/${layer}/")
            set(found "${layer}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(bad "")
foreach(layer IN LISTS layers)
    set(forbidden "")
    foreach(other IN LISTS layers)
        if(NOT other STREQUAL layer AND NOT other IN_LIST uses_${layer})
            list(APPEND forbidden ${other})
        endif()
    endforeach()

    file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(src IN LISTS sources)
        get_filename_component(src_dir "${src}" DIRECTORY)
        file(STRINGS "${src}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*" "\\1;\\2" parts "${line}")
            list(GET parts 0 quote)
            list(GET parts 1 header)
            if(quote STREQUAL "<")
                set(shown "<${header}>")
            else()
                set(shown "\"${header}\"")
            endif()

            set(candidates "${ROOT}/${header}")
            if(quote STREQUAL "\"")
                list(APPEND candidates "${src_dir}/${header}")
            endif()
            foreach(candidate IN LISTS candidates)
                cmake_path(NORMAL_PATH candidate)
                layer_of("${candidate}" target_layer)
                if(target_layer AND target_layer IN_LIST forbidden)
                    string(APPEND bad "  ${src}: ${shown} (${layer}/ may not include from ${target_layer}/)\n")
                endif()
            endforeach()

            if(layer IN_LIST widget_free AND quote STREQUAL "<")
                string(REGEX REPLACE "^(QtWidgets|QtGui)/" "" bare "${header}")
                if(header MATCHES "^(QtWidgets|QtGui)(/|$)"
                   OR EXISTS "${QT_INCLUDE_ROOT}/QtWidgets/${bare}"
                   OR EXISTS "${QT_INCLUDE_ROOT}/QtGui/${bare}")
                    string(APPEND bad "  ${src}: ${shown} (${layer}/ is widget-free)\n")
                endif()
            endif()

            if(NOT layer IN_LIST sound_layers AND quote STREQUAL "<")
                string(REGEX REPLACE "^QtMultimedia/" "" bare "${header}")
                if(header MATCHES "^(QtMultimedia(/|$)|sndfile\\.hh?$)"
                   OR EXISTS "${QT_INCLUDE_ROOT}/QtMultimedia/${bare}")
                    string(APPEND bad "  ${src}: ${shown} (only playback/ decodes and plays sound)\n")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(bad)
    message(FATAL_ERROR "Includes that reach into a layer they may not use:\n${bad}")
endif()
message(STATUS "Layers: every include stays within the layers it may use")
