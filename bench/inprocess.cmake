# The in-process engine against the child-process engine (scripts/bench inprocess_child_ratio).
if(TARGET velmo_testsupport)
    add_executable(velmo_inprocessbench ${CMAKE_CURRENT_LIST_DIR}/inprocessbench.cpp)
    target_link_libraries(velmo_inprocessbench PRIVATE velmo_offlineapp velmo_app)
endif()
