# The packaged build: `cmake --install <build> --prefix <folder>` makes a relocatable
# tree that runs the engine in-process and takes everything else from beside itself:
#
#   <folder>/velmo                      the executable
#   <folder>/velmo.bundle               marker: its presence beside the executable makes
#                                       the program the packaged build (see core/startup/runconfig.h)
#   <folder>/resources/qz_logo.png      window icon and header logo
#   <folder>/resources/ffmpeg           copy of VELMO_SHIP_FFMPEG, used to mix stems and,
#                                       with the ffprobe beside it, by the native engine
#                                       to decode
#   <folder>/resources/ffprobe          copy of the ffprobe beside VELMO_SHIP_FFMPEG
#   <folder>/resources/torch_cache/     copy of VELMO_SHIP_TORCH_CACHE; TORCH_HOME points
#                                       here at start-up
#   <folder>/resources/export_network.py  the native engine's model preparation script
#   <folder>/lib/                       the OpenVINO runtime the native engine loads: the
#                                       runtime, its CPU plugin, its ONNX frontend and TBB,
#                                       from the pinned wheel (velmo's RPATH is $ORIGIN/lib)
#
# Not in the tree: the Qt and Python libraries the executable links (the system's),
# and the engine environment VELMO_ENGINE_VENV that scripts/setup-engine installs,
# where the embedded interpreter finds Demucs and torch.
#
# With VELMO_SYSTEM_PACKAGE the same tree is laid out for the Debian package instead
# (cmake/DebianPackage.cmake, built by scripts/package).

option(VELMO_SYSTEM_PACKAGE
    "Lay the packaged build out as the Debian package: the tree in <prefix>/lib/velmo, velmo on <prefix>/bin, the engine from VELMO_SHIP_ENGINE_SITE, no ffmpeg and no model cache shipped"
    OFF)

if(VELMO_SYSTEM_PACKAGE)
    set(velmo_tree lib/velmo)
else()
    set(velmo_tree .)
    find_program(VELMO_SYSTEM_FFMPEG ffmpeg)
    set(VELMO_SHIP_FFMPEG "${VELMO_SYSTEM_FFMPEG}" CACHE FILEPATH
        "ffmpeg executable copied into the packaged build (default: the one on the search path)")
    set(VELMO_SHIP_TORCH_CACHE "/opt/velmo-engine/torch-test" CACHE PATH
        "Model cache (a TORCH_HOME folder) copied into the packaged build: the random-weight test checkpoints by default, the real htdemucs_ft weights for a release")
endif()

set(velmo_marker "${CMAKE_CURRENT_BINARY_DIR}/velmo.bundle")
file(WRITE "${velmo_marker}"
    "This folder is a packaged Velmo: its resources are in resources/ and the engine runs in-process.\n")

# The logo, shipped under the name RunConfig::logoPath() looks for in the resources.
set(velmo_logo "${CMAKE_SOURCE_DIR}/resources/qz_logo.png")

install(TARGETS velmo RUNTIME DESTINATION ${velmo_tree})
install(FILES "${velmo_marker}" DESTINATION ${velmo_tree})

# The native engine's OpenVINO pieces: no GPU or NPU plugin, no other frontend. The
# plugin and the frontend are found beside libopenvino, the libraries through
# velmo's RPATH (each of them has $ORIGIN as its own).
set_target_properties(velmo PROPERTIES INSTALL_RPATH "\$ORIGIN/lib")
get_filename_component(velmo_openvino_dir "${VELMO_OPENVINO_DIR}/../libs" ABSOLUTE)
file(GLOB velmo_openvino_libs
    "${velmo_openvino_dir}/libopenvino.so.*"
    "${velmo_openvino_dir}/libopenvino_intel_cpu_plugin.so"
    "${velmo_openvino_dir}/libopenvino_onnx_frontend.so.*"
    "${velmo_openvino_dir}/libtbb.so.*")
install(FILES ${velmo_openvino_libs} DESTINATION ${velmo_tree}/lib
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(VELMO_SYSTEM_PACKAGE)
    include(DebianPackage)
    return()
endif()

install(FILES "${velmo_logo}" DESTINATION resources)
install(FILES "${CMAKE_SOURCE_DIR}/native/python/export_network.py" DESTINATION resources)

if(VELMO_SHIP_FFMPEG)
    # Copy the program itself, not a symbolic link to it.
    file(REAL_PATH "${VELMO_SHIP_FFMPEG}" velmo_ffmpeg_file)
    install(PROGRAMS "${velmo_ffmpeg_file}" DESTINATION resources RENAME "ffmpeg${CMAKE_EXECUTABLE_SUFFIX}")
    # The native engine asks ffprobe what a file holds, as demucs does.
    get_filename_component(velmo_ffmpeg_dir "${VELMO_SHIP_FFMPEG}" DIRECTORY)
    set(velmo_ffprobe "${velmo_ffmpeg_dir}/ffprobe${CMAKE_EXECUTABLE_SUFFIX}")
    if(EXISTS "${velmo_ffprobe}")
        file(REAL_PATH "${velmo_ffprobe}" velmo_ffprobe_file)
        install(PROGRAMS "${velmo_ffprobe_file}" DESTINATION resources RENAME "ffprobe${CMAKE_EXECUTABLE_SUFFIX}")
    else()
        message(WARNING "No ffprobe beside ${VELMO_SHIP_FFMPEG}: the native engine will use the one on the search path")
    endif()
else()
    message(WARNING "No ffmpeg found to ship: the packaged build will mix stems with the ffmpeg on the search path")
endif()

if(VELMO_SHIP_TORCH_CACHE)
    # The trailing slash copies the folder's contents; the setup script's stamp stays behind.
    install(DIRECTORY "${VELMO_SHIP_TORCH_CACHE}/" DESTINATION resources/torch_cache
            USE_SOURCE_PERMISSIONS PATTERN ".velmo-stamp" EXCLUDE PATTERN ".lock" EXCLUDE)
else()
    message(WARNING "No model cache to ship: the packaged build's engine will use TORCH_HOME as it finds it")
endif()
