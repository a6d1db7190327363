# Cards: the catalogue, the painters and the export.
add_library(bl_share_samples STATIC share_samples.cpp share_samples.h)
target_link_libraries(bl_share_samples PUBLIC bl_options bl_test_support bl_share_card bl_tile_samples)
bl_add_test(tst_share_catalogue SOURCES tst_share_catalogue.cpp LIBS bl_share_samples)
bl_add_test(tst_share_card SOURCES tst_share_card.cpp LIBS bl_share_samples)
bl_add_test(tst_share_export SOURCES tst_share_export.cpp LIBS bl_share_samples)
