# Figures of the engine in both modes, full-size weights
# (scripts/bench cancel_latency engine_threads_speedup inprocess_batch_ratio).
if(TARGET velmo_offlineapp)
    add_executable(velmo_enginebench ${CMAKE_CURRENT_LIST_DIR}/enginebench.cpp)
    target_link_libraries(velmo_enginebench PRIVATE velmo_benchbatches)
endif()
