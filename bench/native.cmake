# The native engine's network on OpenVINO against torch's, full-size weights
# (scripts/bench native_segment_seconds).
if(TARGET velmo_native)
    add_executable(velmo_nativebench ${CMAKE_CURRENT_LIST_DIR}/nativebench.cpp)
    target_link_libraries(velmo_nativebench PRIVATE velmo_native)
endif()
