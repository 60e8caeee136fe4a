# What the benchmarks of one network share: their main() around a prepared full-size
# network, a segment's random inputs and the median seconds of a run.
add_library(velmo_networkbench STATIC ${CMAKE_CURRENT_LIST_DIR}/networkbenchmain.h
                                      ${CMAKE_CURRENT_LIST_DIR}/networkbenchmain.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/segmenttiming.h
                                      ${CMAKE_CURRENT_LIST_DIR}/segmenttiming.cpp)
target_link_libraries(velmo_networkbench PUBLIC velmo_native)
target_include_directories(velmo_networkbench PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# The native engine's network on OpenVINO against torch's, full-size weights
# (scripts/bench native_segment_seconds).
add_executable(velmo_nativenetbench ${CMAKE_CURRENT_LIST_DIR}/nativenetbench.cpp)
target_link_libraries(velmo_nativenetbench PRIVATE velmo_networkbench)

# The f32 network's GFLOP/s against the machine's sgemm (OpenBLAS's) and OpenVINO's on
# one large MatMul, and its time by layer type, full-size weights (scripts/bench
# native_network_gflops). OpenBLAS from Debian's libopenblas-pthread-dev, whose
# headers and library live in a folder of their own.
find_path(VELMO_CBLAS_INCLUDE_DIR openblas_config.h PATH_SUFFIXES openblas-pthread REQUIRED)
find_library(VELMO_OPENBLAS_LIBRARY openblas PATH_SUFFIXES openblas-pthread REQUIRED)
add_executable(velmo_networkgflopsbench
    ${CMAKE_CURRENT_LIST_DIR}/networkgflopsbench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkflops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkprofile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/matmulgflops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blassgemm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/enginecompile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpufeatures.cpp)
target_link_libraries(velmo_networkgflopsbench PRIVATE velmo_networkbench ${VELMO_OPENBLAS_LIBRARY})
target_include_directories(velmo_networkgflopsbench PRIVATE ${VELMO_CBLAS_INCLUDE_DIR})

# Memory of the native separator for a long against a short song, with the
# reduced-size networks and with the stand-in network of tests/native
# (scripts/bench native_peak_mb_ratio). Like the preparation's below, it borrows the
# tests' support library, so a build without tests goes without both.
if(TARGET velmo_testsupport)
    add_executable(velmo_nativememorybench ${CMAKE_CURRENT_LIST_DIR}/nativememorybench.cpp
                                           ${PROJECT_SOURCE_DIR}/tests/native/scalingnetwork.cpp)
    target_link_libraries(velmo_nativememorybench PRIVATE velmo_native velmo_testsupport)
    target_include_directories(velmo_nativememorybench PRIVATE ${PROJECT_SOURCE_DIR}/tests/native)
endif()

# The native engine against the in-process Python engine through DemucsApp, full-size
# weights (scripts/bench native_engine_speedup native_cancel_latency_s native_stem_max_abs_diff).
if(TARGET velmo_offlineapp)
    add_executable(velmo_nativeenginebench ${CMAKE_CURRENT_LIST_DIR}/nativeenginebench.cpp)
    target_link_libraries(velmo_nativeenginebench PRIVATE velmo_benchbatches velmo_native_testkit)
endif()

# The preparation of the bag's networks from full-size checkpoints into an empty cache,
# as the engine does it: its seconds and its peak memory (scripts/bench
# native_preparation_seconds).
if(TARGET velmo_testsupport)
    add_executable(velmo_preparationbench ${CMAKE_CURRENT_LIST_DIR}/preparationbench.cpp)
    target_link_libraries(velmo_preparationbench PRIVATE velmo_native velmo_testsupport)
endif()
