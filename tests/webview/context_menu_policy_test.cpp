// The right-click rule both backends ask: only editing entries survive, and
// the separators between them stay tidy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/context_menu_policy.h"

namespace {

using vantor::webview::EditAction;
using vantor::webview::edit_action_named;
using vantor::webview::keep_menu_entries;
using vantor::webview::MenuEntry;

// A menu written as names: "-" a separator, "cut"/"copy"/"paste"/"selectAll"
// the editing entries, anything else (back, reload, print, saveAs,
// inspectElement, openLinkInNewWindow, ...) the engine's other entries.
std::vector<MenuEntry> menu(const std::vector<std::string>& names) {
    std::vector<MenuEntry> out;
    // A separator and an unknown entry both lack an action; the flag alone tells them apart. So
    // "reload" becomes an entry with no action that is not a separator.
    for (const auto& n : names) out.push_back(n == "-" ? MenuEntry{std::nullopt, true} : MenuEntry{edit_action_named(n)});
    return out;
}

std::vector<std::string> kept(const std::vector<std::string>& names, bool editable) {
    // The result holds one flag per entry in the order offered, which lets the loop below use the
    // same index for flags and names.
    auto keep = keep_menu_entries(menu(names), editable);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (keep[i]) out.push_back(names[i]);
    return out;
}

TEST(ContextMenuPolicy, KeepsOnlyEditingEntriesWithTidySeparators) {
    // In the plain text field, undo and redo go, and with them the separators around them, so cut
    // comes first. The separator between paste and selectAll stays because a kept entry stands on
    // each side. Of the three separators between cut and paste in the next case, one remains.
    // Outside a field copy survives, but cut, paste and selectAll do not, even when the engine
    // offers them.
    const struct {
        const char* name;
        std::vector<std::string> offered;
        bool editable;
        std::vector<std::string> shown;
    } cases[] = {
        {"page background", {"back", "forward", "reload", "-", "saveAs", "print", "-", "inspectElement"}, false, {}},
        {"selected text", {"copy", "-", "print", "-", "inspectElement"}, false, {"copy"}},
        {"a link", {"openLinkInNewWindow", "copyLinkLocation", "-", "inspectElement"}, false, {}},
        {"an image", {"saveImageAs", "copyImage", "copyImageLocation"}, false, {}},
        {"text field",
         {"emoji", "-", "undo", "redo", "-", "cut", "copy", "paste", "-", "selectAll", "-", "inspectElement"},
         true,
         {"cut", "copy", "paste", "-", "selectAll"}},
        {"text field, separators in a row", {"cut", "-", "-", "reload", "-", "paste"}, true, {"cut", "-", "paste"}},
        {"cut and select all outside a field", {"cut", "paste", "selectAll"}, false, {}},
        {"empty", {}, true, {}},
    };
    for (const auto& c : cases) {
        // The trace adds the case name to a failure, as the lists alone do not say which menu was
        // tried.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept(c.offered, c.editable), c.shown);
    }
}

TEST(ContextMenuPolicy, KnowsTheRuntimeNamesOfTheEditingEntries) {
    EXPECT_EQ(edit_action_named("cut"), EditAction::cut);
    EXPECT_EQ(edit_action_named("copy"), EditAction::copy);
    EXPECT_EQ(edit_action_named("paste"), EditAction::paste);
    EXPECT_EQ(edit_action_named("selectAll"), EditAction::select_all);
    // The match is exact, including case: "Copy" fails, and so do longer names that merely begin
    // with an editing entry, such as "copyImage".
    for (const char* other : {"copyLinkLocation", "copyImage", "pasteAndMatchStyle", "Copy", ""})
        EXPECT_FALSE(edit_action_named(other)) << other;
}

}  // namespace
