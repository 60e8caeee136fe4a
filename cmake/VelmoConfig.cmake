# Compiler settings shared by every Velmo target live here and nowhere else.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_AUTOMOC ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(VELMO_WERROR "Treat compiler warnings as errors" OFF)
option(VELMO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMO_FUZZ "Build only the libFuzzer targets of tests/fuzz and the libraries they need (clang)" OFF)

add_library(velmo_cfg INTERFACE)
target_compile_options(velmo_cfg INTERFACE
    -Wall -Wextra -pedantic -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
target_compile_definitions(velmo_cfg INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)
if(VELMO_WERROR)
    target_compile_options(velmo_cfg INTERFACE -Werror)
endif()
if(VELMO_SANITIZE)
    target_compile_options(velmo_cfg INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(velmo_cfg INTERFACE -fsanitize=address,undefined)
endif()
if(VELMO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELMO_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    # Every library gets libFuzzer's coverage hooks, so the fuzzer is guided by
    # the parsers' branches; only the fuzz targets link libFuzzer's main.
    target_compile_options(velmo_cfg INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(velmo_cfg INTERFACE -fsanitize=address,undefined)
endif()

# The build refuses an include that reaches up the layers (cmake/CheckLayers.cmake).
# It runs before any library compiles, on every build.
function(velmo_check_layers)
    add_custom_target(velmo_layers
        COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DQT_INCLUDE_ROOT=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMENT "Checking that every include stays within the layers it may use"
        VERBATIM)
    # The fuzz build (VELMO_FUZZ) has only some of these.
    foreach(target velmo_core velmo_native_decoderoutput velmo_native velmo_desktop velmo_inprocess velmo_console
                   velmo_playback velmo_window velmo_app velmo)
        if(TARGET ${target})
            add_dependencies(${target} velmo_layers)
        endif()
    endforeach()
endfunction()
