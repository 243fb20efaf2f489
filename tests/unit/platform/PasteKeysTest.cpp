#include "platform/wayland/PasteKeys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

using namespace tessarin;

// What a window receiving this key with that layout active reads, as its toolkit would.
xkb_keysym_t typed(xkb_keymap* keymap, uint32_t active, uint32_t code) {
    xkb_state* state = xkb_state_new(keymap);
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, active);
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, code + 8);
    xkb_state_unref(state);
    return symbol;
}

TEST(PasteKeys, TheKeysOfTheActiveLayoutOrElseTheLatinOne) {
    struct Case {
        const char* layouts;
        const char* variants;
        uint32_t active;
        uint32_t v;
        // What the window reads from that key: v, or the letter of a non-Latin layout,
        // which toolkits match against the Latin layout's shortcuts.
        xkb_keysym_t reads;
    };
    const Case cases[] = {
        {"us", "", 0, KEY_V, XKB_KEY_v},
        // Dvorak's V is where US has its full stop; KEY_V would be Ctrl+K.
        {"us", "dvorak", 0, KEY_DOT, XKB_KEY_v},
        {"us,us", ",dvorak", 1, KEY_DOT, XKB_KEY_v},
        {"us,us", ",dvorak", 0, KEY_V, XKB_KEY_v},
        // Russian has no v: the US layout's key, which types М while ru is active.
        {"ru,us", "", 0, KEY_V, XKB_KEY_Cyrillic_em},
        {"ru,us", "", 1, KEY_V, XKB_KEY_v},
        {"us,ru", "", 1, KEY_V, XKB_KEY_Cyrillic_em},
        {"fr", "", 0, KEY_V, XKB_KEY_v},
        // An active layout the keymap does not have: the first one that has the keys.
        {"us", "dvorak", 3, KEY_DOT, XKB_KEY_v},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layouts) + " (" + c.variants + ") active " +
                     std::to_string(c.active));
        const XkbKeymapPointer keymap = keymapForLayouts(c.layouts, c.variants);
        ASSERT_TRUE(keymap) << "no keyboard data for the layout";
        const auto keys = PasteKeys::find(keymap.get(), c.active);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->v.code, c.v);
        EXPECT_FALSE(keys->v.withShift);
        const uint32_t active = c.active < xkb_keymap_num_layouts(keymap.get()) ? c.active : 0;
        EXPECT_EQ(typed(keymap.get(), active, keys->v.code), c.reads);
        EXPECT_EQ(keys->control.code, uint32_t(KEY_LEFTCTRL));
        EXPECT_EQ(keys->shift.code, uint32_t(KEY_LEFTSHIFT));
        EXPECT_EQ(keys->insert.code, uint32_t(KEY_INSERT));
        EXPECT_EQ(typed(keymap.get(), active, keys->insert.code), XKB_KEY_Insert);
        EXPECT_EQ(keys->strokes(PasteChord::controlShiftV),
                  (std::vector<uint32_t>{KEY_LEFTCTRL, KEY_LEFTSHIFT, c.v}));
        EXPECT_EQ(keys->strokes(PasteChord::shiftInsert),
                  (std::vector<uint32_t>{KEY_LEFTSHIFT, KEY_INSERT}));
    }
}

TEST(PasteKeys, NothingWithoutAKeymapOrWhereNoLayoutHasAV) {
    EXPECT_FALSE(PasteKeys::find(nullptr, 0));
    // Greek and Russian alone: no layout of the keymap types a Latin v.
    const XkbKeymapPointer keymap = keymapForLayouts("gr,ru");
    ASSERT_TRUE(keymap);
    EXPECT_FALSE(PasteKeys::find(keymap.get(), 0));
}

} // namespace
