# Menus, drop-down lists and scroll bars in the colours of the surface they open from, written as images.
bl_add_test(tst_surface_look SOURCES tst_surface_look.cpp LIBS bl_platform_gui Qt6::Widgets)
