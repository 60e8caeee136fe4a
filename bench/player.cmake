# Figures of the player (scripts/bench player_waveform_seconds player_ui_stall_ms
# player_underruns): the songs are made by the tests' lane files, the sound
# server is the tests' own (tests/player/run_sound.sh).
if(TARGET velmo_player_testfiles AND TARGET velmo_offlineapp)
    add_executable(velmo_playerbench ${CMAKE_CURRENT_LIST_DIR}/playerbench.cpp)
    target_link_libraries(velmo_playerbench PRIVATE velmo_playback velmo_window velmo_player_testfiles
        velmo_offlineapp)
endif()
