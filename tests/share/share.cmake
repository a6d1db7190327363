# Cards: the catalogue, the painters and the export.
add_library(bl_share_samples STATIC share_samples.cpp share_samples.h)
target_link_libraries(bl_share_samples PUBLIC bl_options bl_test_support bl_share_card bl_tile_samples)
bl_add_test(tst_share_catalogue SOURCES tst_share_catalogue.cpp LIBS bl_share_samples)
bl_add_test(tst_share_card SOURCES tst_share_card.cpp LIBS bl_share_samples)
bl_add_test(tst_share_export SOURCES tst_share_export.cpp LIBS bl_share_samples)

# The editor: its choices and actions on their own, then the widgets under X.
bl_add_test(tst_share_editor_state SOURCES tst_share_editor_state.cpp LIBS bl_share_samples bl_share)
bl_add_test(tst_share_editor_view SOURCES tst_share_editor_view.cpp LIBS bl_share_samples bl_share LABELS gui)
bl_add_test(tst_share_window SOURCES tst_share_window.cpp LIBS bl_share_samples bl_share LABELS gui)
