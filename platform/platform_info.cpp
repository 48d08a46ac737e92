// Keeps the platform library non-empty until its backends arrive.
namespace Velmar::platform_detail {
int g_platformLibraryAnchor = 0;
}
