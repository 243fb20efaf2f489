/*
 * Finds the Linux key codes of Control, Shift, V and Insert in an xkb keymap, preferring the
 * active layout, and turns a paste chord into the codes to press in order. keyInLayout scans every
 * keycode for the lowest level that gives the symbol with no modifier or with Shift alone; findKey
 * tries the active layout first, then the others by index; find needs all four keys. Keymaps
 * compiled from layout names are freed through the deleter.
 */
#include "platform/wayland/PasteKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace tessarin {

namespace {

// xkbcommon numbers keys as X11 does: the Linux event code plus 8.
constexpr uint32_t evdevOffset = 8;

// The key giving `symbol` in `layout` at the lowest level reachable with Shift or nothing.
std::optional<PasteKeys::Key> keyInLayout(xkb_keymap* keymap, xkb_layout_index_t layout,
                                          xkb_keysym_t symbol) {
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    // Zero when the keymap has no Shift modifier; then only levels reachable with no modifier can
    // match.
    const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : 1u << shiftIndex;
    std::optional<PasteKeys::Key> best;
    xkb_level_index_t bestLevel = 0;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        // Keycodes below 8 have no Linux code, and keys lacking this layout are skipped.
        if (key < evdevOffset || xkb_keymap_num_layouts_for_key(keymap, key) <= layout) continue;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
        // Stops at levels no lower than the best match so far, so a later key replaces a match
        // only from a lower level.
        for (xkb_level_index_t level = 0; level < levels && (!best || level < bestLevel); ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count =
                xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &symbols);
            // Only a level giving exactly this one symbol counts.
            if (count != 1 || symbols[0] != symbol) continue;
            // Which modifiers reach the level: none, or Shift alone will do.
            xkb_mod_mask_t masks[8];
            const size_t maskCount =
                xkb_keymap_key_get_mods_for_level(keymap, key, layout, level, masks, 8);
            std::optional<bool> withShift;
            // A zero mask settles it and ends the loop; a Shift-only mask sets true but keeps
            // looking for a zero. Masks {Shift, 0} give false.
            for (size_t i = 0; i < maskCount && withShift != false; ++i) {
                if (masks[i] == 0)
                    withShift = false;
                else if (masks[i] == shift)
                    withShift = true;
            }
            // Levels reachable only with other modifiers, such as a third-level shift, are not
            // used.
            if (!withShift) continue;
            // The Linux code is the keycode minus 8: xkb keycode 55 becomes 47.
            best = PasteKeys::Key{key - evdevOffset, *withShift};
            bestLevel = level;
            break;
        }
        // Level 0 cannot be bettered, so the scan of further keycodes stops.
        if (best && bestLevel == 0) break;
    }
    return best;
}

std::optional<PasteKeys::Key> findKey(xkb_keymap* keymap, xkb_layout_index_t active,
                                      xkb_keysym_t symbol) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    // An active index beyond the keymap's layouts is skipped and only the loop below searches.
    if (active < layouts) {
        if (auto key = keyInLayout(keymap, active, symbol)) return key;
    }
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        if (layout == active) continue;
        if (auto key = keyInLayout(keymap, layout, symbol)) return key;
    }
    return std::nullopt;
}

} // namespace

// A null keymap, or any of the four keys missing from every layout, gives nothing.
std::optional<PasteKeys> PasteKeys::find(xkb_keymap* keymap, uint32_t active) {
    if (!keymap) return std::nullopt;
    const auto control = findKey(keymap, active, XKB_KEY_Control_L);
    const auto shift = findKey(keymap, active, XKB_KEY_Shift_L);
    const auto v = findKey(keymap, active, XKB_KEY_v);
    const auto insert = findKey(keymap, active, XKB_KEY_Insert);
    if (!control || !shift || !v || !insert) return std::nullopt;
    return PasteKeys{*control, *shift, *v, *insert};
}

// For controlV: Control, Shift only when V needs it, V. For shiftInsert: Shift, Insert. Any other
// chord: Control, Shift, V.
std::vector<uint32_t> PasteKeys::strokes(PasteChord chord) const {
    const Key& last = chord == PasteChord::shiftInsert ? insert : v;
    std::vector<uint32_t> keys;
    if (chord != PasteChord::shiftInsert) keys.push_back(control.code);
    if (chord != PasteChord::controlV || last.withShift) keys.push_back(shift.code);
    keys.push_back(last.code);
    return keys;
}

void XkbKeymapRelease::operator()(xkb_keymap* keymap) const {
    xkb_keymap_unref(keymap);
}

XkbKeymapPointer keymapForLayouts(const char* layouts, const char* variants) {
    // Without environment names, XKB_DEFAULT_* variables cannot change the compiled keymap.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return nullptr;
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layouts;
    names.variant = variants;
    XkbKeymapPointer keymap(
        xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // The compiled keymap holds its own reference to the context, so releasing ours here is
    // enough.
    xkb_context_unref(context);
    return keymap;
}

} // namespace tessarin
