namespace Velmar::net_detail { int g_netLibraryAnchor = 0; }
