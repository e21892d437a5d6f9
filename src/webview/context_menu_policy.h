#pragma once
// What the right-click menu of a release window offers, asked by every
// backend: the editing entries where text can be edited, copy of a
// selection elsewhere, and nothing that navigates, reloads, prints, saves or
// inspects. A development build keeps the engine's whole menu.
#include <optional>
#include <string_view>
#include <vector>

namespace vantor::webview {

enum class EditAction { cut, copy, paste, select_all };

struct MenuEntry {
    std::optional<EditAction> action;  // empty: anything else the engine offers
    bool separator = false;
};

// One flag per entry: true keeps it. Separators stay only between kept
// entries, never two in a row, never first or last.
std::vector<bool> keep_menu_entries(const std::vector<MenuEntry>& entries, bool target_editable);

// The WebView2 runtime's names of its menu entries.
std::optional<EditAction> edit_action_named(std::string_view name);

}  // namespace vantor::webview
