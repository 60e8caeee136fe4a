# Memory of the update check against a server that never stops sending
# (scripts/bench update_huge_body_peak_mb).
if(TARGET velmo_test_https)
    add_executable(velmo_updatebench ${CMAKE_CURRENT_LIST_DIR}/updatebench.cpp)
    target_link_libraries(velmo_updatebench PRIVATE velmo_core velmo_test_https velmo_testsupport)
    target_include_directories(velmo_updatebench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
