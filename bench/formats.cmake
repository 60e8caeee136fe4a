# The seconds to finalise a song's four stems in each output format, beside the native
# engine's separation of the same song (scripts/bench finalise_format_seconds).
add_executable(velmo_formatbench ${CMAKE_CURRENT_LIST_DIR}/formatbench.cpp)
target_link_libraries(velmo_formatbench PRIVATE velmo_native)
