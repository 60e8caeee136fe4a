# Fails when a source file reaches up the layers. Run as a script:
#   cmake -DROOT=<source tree> -DQT_INCLUDE_ROOT=<Qt's include folder> -P CheckLayers.cmake
#
# The layers, lowest first, are the top-level folders core/, native/, inprocess/,
# window/ and app/. A file may include from its own layer and the ones below it. Every
# #include is checked, "..." and <...> alike, by where it resolves: from the
# tree's top and, for "...", from the including file's folder too, so neither
# "window/x.h" nor "../../window/x.h" gets through. core/, native/ and inprocess/ may not
# include Qt's Widgets or Gui headers either, by module path or by bare class name
# (Qt's umbrella include path would let <QPushButton> through without linking
# Widgets).
cmake_policy(SET CMP0057 NEW)
set(layers core native inprocess window app)
set(widget_free core native inprocess)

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
    list(FIND layers ${layer} rank)
    set(above "")
    foreach(other IN LISTS layers)
        list(FIND layers ${other} other_rank)
        if(other_rank GREATER rank)
            list(APPEND above ${other})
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
                if(target_layer AND target_layer IN_LIST above)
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
        endforeach()
    endforeach()
endforeach()

if(bad)
    message(FATAL_ERROR "Includes that reach up the layers:\n${bad}")
endif()
message(STATUS "Layers: no include reaches up")
