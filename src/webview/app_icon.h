#pragma once
// The application icon as PNG images of several sizes (rendered from
// icons/icon.svg at build time), for the window where the system takes it
// from the program rather than from a resource.
#include <span>

namespace vantor::webview {

std::span<const std::span<const unsigned char>> app_icon_pngs();

}  // namespace vantor::webview
