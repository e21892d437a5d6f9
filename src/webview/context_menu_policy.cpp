/*
 * Picks the context-menu entries to keep in one pass over the list. Entries without a known
 * editing action are dropped, and the flags returned line up with the input by index.
 */
#include "webview/context_menu_policy.h"

namespace vantor::webview {

namespace {

bool wanted(EditAction action, bool editable) {
    // Outside an editable field there is nothing to cut, paste or select
    // into; copying what the person selected still helps.
    return editable || action == EditAction::copy;
}

}  // namespace

std::vector<bool> keep_menu_entries(const std::vector<MenuEntry>& entries, bool target_editable) {
    std::vector<bool> keep(entries.size(), false);
    bool kept_any = false;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t pending_separator = kNone;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.separator) {
            // A separator waits here until another kept entry follows, and a second one in the run
            // is ignored. In an editable field, copy, separator, reload, separator, paste keeps
            // indexes 0, 1 and 4.
            if (kept_any && pending_separator == kNone) pending_separator = i;
            continue;
        }
        if (!e.action || !wanted(*e.action, target_editable)) continue;
        if (pending_separator != kNone) keep[pending_separator] = true;
        pending_separator = kNone;
        keep[i] = true;
        kept_any = true;
    }
    return keep;
}

std::optional<EditAction> edit_action_named(std::string_view name) {
    if (name == "cut") return EditAction::cut;
    if (name == "copy") return EditAction::copy;
    if (name == "paste") return EditAction::paste;
    if (name == "selectAll") return EditAction::select_all;
    return std::nullopt;
}

}  // namespace vantor::webview
