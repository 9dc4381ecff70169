# The unity build (ONDREL_UNITY_BUILD): what is left out of it.
#
# Each file below is compiled on its own, not in its target's batches: it has a file-local
# name (a constant, a helper or a test fixture in an anonymous namespace, or an overload of a
# neighbour's helper) that one of its neighbours also has, which a batch would see twice or
# resolve to the other file's. A file added to a target that meets the same fate fails the
# build with a "redefinition" or "ambiguous" error naming both files: rename the local name,
# or add the file here.

# ondrel_compile_apart(TARGET FILE...): FILE (relative to the source root) stays out of
# TARGET's batches.
function(ondrel_compile_apart target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(file IN LISTS ARGN)
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${target}
                 PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# The real-time audio path keeps the code generation of one file at a time that its
# benchmarks measured (and it is a small part of the build).
foreach(target ondrel_ring_engine ondrel_platform_audio_pulse ondrel_core_engine)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
endforeach()

# Qt's "emit" macro from one file of a batch would meet the model's own emit() in the next.
if(TARGET ondrel_app_visualisers)
  target_compile_definitions(ondrel_app_visualisers PRIVATE QT_NO_KEYWORDS)
endif()

ondrel_compile_apart(airplay_tool_test tests/core/airplay/airplay_clock_test.cpp
  tests/core/airplay/airplay_pairing_test.cpp)
ondrel_compile_apart(audio_pulse_test tests/platform/audio/audio_contract.cpp)
ondrel_compile_apart(audio_test tests/platform/audio/audio_contract.cpp
  tests/platform/audio/pulse_io_proc_test.cpp tests/platform/audio/pulse_quantum_line_test.cpp
  tests/platform/audio/pulse_read_pace_test.cpp)
ondrel_compile_apart(cast_sender_test tests/core/cast/cast_sync_sender_test.cpp)
ondrel_compile_apart(core_engine_basics_test tests/core/engine/mac_volume_curve_test.cpp)
ondrel_compile_apart(core_engine_test tests/core/engine/audio_devices_test.cpp
  tests/core/engine/engine_slots_test.cpp)
ondrel_compile_apart(guestplay_test tests/remotekit/guestplay/guest_playout_test.cpp)
ondrel_compile_apart(ondrel_app_apps src/app/views/apps/add_app_layer.cpp
  src/app/views/apps/apps_view.cpp src/app/views/apps/group_sheet.cpp)
ondrel_compile_apart(ondrel_app_calibration src/app/calibration/calibrator_listening.cpp)
ondrel_compile_apart(ondrel_app_calibration_sheet src/app/views/calibration/calibration_steps.cpp)
ondrel_compile_apart(ondrel_app_equaliser src/app/views/equaliser/eq_curve_view.cpp
  src/app/views/equaliser/eq_dropdown.cpp src/app/views/equaliser/equaliser_sheet.cpp)
ondrel_compile_apart(ondrel_app_kit src/app/views/kit/desk_fader.cpp
  src/app/views/kit/desk_keys.cpp src/app/views/kit/desk_strip.cpp)
ondrel_compile_apart(ondrel_app_main_window src/app/views/main_window/console.cpp
  src/app/views/main_window/held_band.cpp src/app/views/main_window/notice_stack.cpp
  src/app/views/main_window/undo_toast.cpp)
ondrel_compile_apart(ondrel_app_menubar src/app/views/menubar/browser_info_button.cpp
  src/app/views/menubar/menu_bar_panel.cpp src/app/views/menubar/panel_app_row.cpp
  src/app/views/menubar/panel_apps.cpp)
ondrel_compile_apart(ondrel_app_model_pulse_test tests/app/model/model_room_pulse_test.cpp)
ondrel_compile_apart(ondrel_app_model_test tests/app/model/model_room_test.cpp)
ondrel_compile_apart(ondrel_app_palette src/app/palette/palette_item.cpp)
ondrel_compile_apart(ondrel_app_palette_sheet src/app/views/palette/palette_chrome.cpp)
ondrel_compile_apart(ondrel_app_room src/app/views/room/room_window.cpp)
ondrel_compile_apart(ondrel_app_rows src/app/views/rows/output_strip.cpp
  src/app/views/rows/suggestion_strip.cpp)
ondrel_compile_apart(ondrel_app_settings src/app/views/settings/settings_appearance_tab.cpp
  src/app/views/settings/settings_general_tab.cpp src/app/views/settings/settings_phone_tab.cpp)
ondrel_compile_apart(ondrel_app_sheets src/app/views/sheets/invite_sheet.cpp
  src/app/views/sheets/pairing_sheet.cpp)
ondrel_compile_apart(ondrel_core_cast src/core/cast/cast_sync_sender.cpp)
ondrel_compile_apart(ondrel_core_mixer src/core/mixer/settling_streams.cpp
  src/core/mixer/stream_volume_mix_builder.cpp src/core/mixer/tap_mix_builder.cpp)
ondrel_compile_apart(ondrel_core_visual src/core/visual/dolphin_render.cpp
  src/core/visual/dolphin_state.cpp)
ondrel_compile_apart(ondrel_view_bench bench/support/view_bench.cpp)
ondrel_compile_apart(ondrel_platform_defaults src/platform/defaults/defaults_file_format.cpp)
ondrel_compile_apart(ondrel_stagekit_cards src/stagekit/cards/place_tiles.cpp
  src/stagekit/cards/speaker_card.cpp src/stagekit/cards/stage_card.cpp)
ondrel_compile_apart(ondrel_stagekit_view src/stagekit/view/stage_pointer_speaker.cpp)
ondrel_compile_apart(remote_codec_test tests/remotekit/remote/mac_message_test.cpp)
ondrel_compile_apart(sendspin_transport_test tests/core/sendspin/sendspin_websocket_server_test.cpp)
ondrel_compile_apart(stagekit_test tests/stagekit/place_rules_test.cpp)
ondrel_compile_apart(visual_test tests/core/visual/history_test.cpp)
ondrel_compile_apart(visualisers_test tests/app/views/visualisers/blended_rows_test.cpp)
