# Figures of the batch run (scripts/bench batch_overhead_ratio ui_stall_ms).
if(TARGET standin_engine AND TARGET velmo_testsupport)
    add_executable(velmo_batchbench ${CMAKE_CURRENT_LIST_DIR}/batchbench.cpp)
    target_link_libraries(velmo_batchbench PRIVATE velmo_offlineapp)
    target_compile_definitions(velmo_batchbench PRIVATE VELMO_STANDIN_ENGINE="$<TARGET_FILE:standin_engine>")
    add_dependencies(velmo_batchbench standin_engine)
endif()
