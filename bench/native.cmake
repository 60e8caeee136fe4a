# Memory of the native separator for a long against a short song, with the
# stand-in network of tests/native (scripts/bench native_memory_ratio).
add_executable(velmo_nativebench ${CMAKE_CURRENT_LIST_DIR}/nativebench.cpp
                                 ${PROJECT_SOURCE_DIR}/tests/native/scalingnetwork.cpp)
target_link_libraries(velmo_nativebench PRIVATE velmo_native)
target_include_directories(velmo_nativebench PRIVATE ${PROJECT_SOURCE_DIR}/tests/native)
