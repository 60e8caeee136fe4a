# Cancel pressed at a hundred seeded moments in each engine, with the checks that
# nothing is left behind (scripts/bench cancel_soak).
if(TARGET velmo_benchbatches)
    add_executable(velmo_cancelsoak ${CMAKE_CURRENT_LIST_DIR}/cancelsoak.cpp ${CMAKE_CURRENT_LIST_DIR}/soakchildren.h
                                    ${CMAKE_CURRENT_LIST_DIR}/soakchildren.cpp ${CMAKE_CURRENT_LIST_DIR}/soakleftovers.h
                                    ${CMAKE_CURRENT_LIST_DIR}/soakleftovers.cpp)
    target_link_libraries(velmo_cancelsoak PRIVATE velmo_benchbatches velmo_native)
endif()
