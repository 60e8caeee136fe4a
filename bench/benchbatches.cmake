# A DemucsApp driven batch by batch with the engine velmo would choose, for the
# benchmarks that time whole batches and cancels.
if(TARGET velmo_offlineapp)
    add_library(velmo_benchbatches STATIC ${CMAKE_CURRENT_LIST_DIR}/benchbatches.h
                                          ${CMAKE_CURRENT_LIST_DIR}/benchbatches.cpp)
    target_link_libraries(velmo_benchbatches PUBLIC velmo_offlineapp velmo_app)
    target_include_directories(velmo_benchbatches PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
