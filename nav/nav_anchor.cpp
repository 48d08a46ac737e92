namespace Velmar::nav_detail { int g_navLibraryAnchor = 0; }
